// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2027 The cambase authors
/*
 * The commands, one message each:
 *   preset NAME     go to a preset (replies "moving ..." now, then "arrived ...", or
 *                   "stopped ..." / "taken over ..." with where the axes are)
 *   goto PAN TILT   go to angles in degrees (the same replies)
 *   presets         the presets, all in one reply
 *   status          both positions as the axes' last events left them
 *   quit            ends the daemon; only from root or ptzd's own user
 */
#include "ptzd.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct ptzd_preset ptzd_presets[PTZD_MAX_PRESETS];
int ptzd_preset_count;

/* The command as it may be repeated in a reply and the log: printable, one line. */
static void printable(const char *cmd, char *out, size_t size)
{
	size_t i;

	for (i = 0; cmd[i] && i + 1 < size; i++)
		out[i] = cmd[i] >= 0x20 && cmd[i] < 0x7f ? cmd[i] : '?';
	out[i] = '\0';
}

static void run_preset(ptzd_client_id client, const char *name)
{
	char shown[PTZD_COMMAND_MAX + 1];
	int i;

	for (i = 0; i < ptzd_preset_count; i++)
		if (strcmp(ptzd_presets[i].name, name) == 0) {
			ptzd_goto(name, ptzd_presets[i].pan, ptzd_presets[i].tilt, client);
			return;
		}
	printable(name, shown, sizeof(shown));
	ptzd_reply(client, "error no preset \"%s\"", shown);
}

static void list_presets(ptzd_client_id client)
{
	char text[PTZD_REPLY_MAX] = "presets:";
	size_t used = strlen(text);
	int i;

	/* PTZD_REPLY_MAX holds every preset at its longest name and angles */
	for (i = 0; i < ptzd_preset_count; i++)
		used += (size_t)snprintf(text + used, sizeof(text) - used, " %s (%.1f, %.1f)",
					 ptzd_presets[i].name, ptzd_presets[i].pan,
					 ptzd_presets[i].tilt);
	ptzd_reply(client, "%s", text);
}

static int degrees(const char *word, double *out)
{
	char *end;

	*out = strtod(word, &end);
	return *end == '\0' && end != word && isfinite(*out) ? 0 : -1;
}

void ptzd_command(ptzd_client_id client, unsigned uid, const char *cmd)
{
	char copy[PTZD_COMMAND_MAX + 1], *words[4], *save = NULL, *w;
	double pan, tilt;
	int n = 0;

	snprintf(copy, sizeof(copy), "%s", cmd);
	for (w = strtok_r(copy, " \t", &save); w && n < 4; w = strtok_r(NULL, " \t", &save))
		words[n++] = w;
	if (n == 2 && strcmp(words[0], "preset") == 0) {
		run_preset(client, words[1]);
	} else if (n == 3 && strcmp(words[0], "goto") == 0) {
		if (degrees(words[1], &pan) < 0 || degrees(words[2], &tilt) < 0)
			ptzd_reply(client, "error goto: the angles are not numbers of degrees");
		else
			ptzd_goto("goto", pan, tilt, client);
	} else if (n == 1 && strcmp(words[0], "presets") == 0) {
		list_presets(client);
	} else if (n == 1 && strcmp(words[0], "status") == 0) {
		char text[PTZD_REPLY_MAX];

		ptzd_positions(text, sizeof(text));
		ptzd_reply(client, "status %s", text);
	} else if (n == 1 && strcmp(words[0], "quit") == 0) {
		if (uid != 0 && uid != (unsigned)geteuid()) {
			ptzd_reply(client, "error quit: only root and ptzd's own user may end it");
			return;
		}
		ptzd_reply(client, "bye");
		exit(0);
	} else {
		char shown[PTZD_COMMAND_MAX + 1];

		printable(cmd, shown, sizeof(shown));
		ptzd_reply(client, "error unknown command \"%s\"", shown);
	}
}

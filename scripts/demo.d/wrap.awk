# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Prints `prefix` and the words of the input after it, wrapped at 100 columns, the tilt axis's
# module parameters (CONFIG_Y_...) from a line of their own: a command line or a log line with
# a module's parameters. Continuation lines start with `indent` spaces (default: as far as
# the first word); with `cont` set, the lines they continue end with " \" as in a shell.
#   awk -v prefix=TEXT [-v indent=N] [-v cont=1] -f wrap.awk
BEGIN {
	pad = sprintf("%" (indent != "" ? indent : length(prefix) + 1) "s", "")
	width = cont ? 98 : 100
}
{
	text = prefix
	for (i = 1; i <= NF; i++) {
		tilt = $i ~ /^CONFIG_Y_/ && text ~ /CONFIG_X_[^ ]*$/
		if ((length(text) + 1 + length($i) > width || tilt) && text != prefix) {
			print text (cont ? " \\" : "")
			text = pad $i
		} else {
			text = text " " $i
		}
	}
	print text
}

/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
/* Export and linkage macros shared by the libcambase headers. */
#ifndef CAMBASE_EXPORT_H
#define CAMBASE_EXPORT_H

#if defined(__GNUC__)
#define CAMBASE_API __attribute__((visibility("default")))
#define CAMBASE_NORETURN __attribute__((noreturn))
#else
#define CAMBASE_API
#define CAMBASE_NORETURN
#endif

#ifdef __cplusplus
#define CAMBASE_BEGIN_DECLS extern "C" {
#define CAMBASE_END_DECLS }
#else
#define CAMBASE_BEGIN_DECLS
#define CAMBASE_END_DECLS
#endif

#endif

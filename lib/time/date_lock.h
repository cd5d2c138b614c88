/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: 2026 The cambase authors */
// Holds date_mutex for a scope.
#ifndef CAMBASE_TIME_DATE_LOCK_H
#define CAMBASE_TIME_DATE_LOCK_H

#include <cambase/systime.h>

namespace cambase
{

// date_mutex is a default, non-recursive mutex, so a thread must not construct a second lock while
// holding one.
class date_lock
{
public:
	date_lock() { pthread_mutex_lock(&date_mutex); }
	~date_lock() { pthread_mutex_unlock(&date_mutex); }
	date_lock(const date_lock &) = delete;
	date_lock &operator=(const date_lock &) = delete;
};

} // namespace cambase

#endif

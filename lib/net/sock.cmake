# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Socket helpers (sock_ family).
cambase_sources(sock_create.cpp sock_options.cpp)
cambase_exports(exports-sock.txt)

cambase_test(NAME net_sock_test SOURCES sock_test.cpp)

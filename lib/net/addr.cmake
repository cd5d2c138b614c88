# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The cambase authors
# Address checks and the ARP conflict probe.
cambase_sources(addr_check.cpp addr_domain.cpp arpping.cpp)
cambase_exports(exports-addr.txt)

cambase_test(NAME net_addr_test SOURCES addr_check_test.cpp addr_domain_test.cpp)
cambase_test(NAME net_arpping_test SOURCES arpping_test.cpp)
cambase_test(NAME net_arp_netns_test SOURCES arp_netns_test.cpp testing/arp_netns_fixture.cpp
             LABELS root)
if(CAMBASE_FAULT_TESTS)
  cambase_test(NAME net_arpping_faults_test
               SOURCES arpping_faults_test.cpp testing/arp_netns_fixture.cpp LABELS root
               LIBS cambase_fault_support)
endif()
cambase_fuzzer(NAME fuzz_domain SOURCES testing/addr_domain_fuzz.cpp CORPUS testing/corpus/domain)
cambase_fuzzer(NAME fuzz_netaddr SOURCES testing/fuzz_netaddr.cpp CORPUS testing/corpus/netaddr)
cambase_fuzzer(NAME fuzz_arp_reply SOURCES testing/fuzz_arp_reply.cpp CORPUS testing/corpus/arp_reply)

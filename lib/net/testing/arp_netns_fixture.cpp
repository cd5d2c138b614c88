#include "net/testing/arp_netns_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/if_ether.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace arptest
{

uint32_t ip(const char *text)
{
	struct in_addr a {
	};
	EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
	return a.s_addr;
}

bool enter_netns(const std::string &ns)
{
	int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	int rc = setns(fd, CLONE_NEWNET);
	close(fd);
	return rc == 0;
}

netns_thread::netns_thread(const std::string &ns, std::function<void()> fn)
    : thread_([this, ns, fn] {
	      if (!enter_netns(ns))
		      return;
	      joined_ = true;
	      fn();
      })
{
}

int run_quiet(const std::string &command)
{
	int status = system((command + " >/dev/null 2>&1").c_str());
	if (status == -1 || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

namespace
{

// The first line of a command's output.
std::string first_line(const std::string &command)
{
	std::string out;
	FILE *p = popen((command + " 2>/dev/null").c_str(), "r");
	if (p == nullptr)
		return out;
	char line[512];
	if (fgets(line, sizeof line, p) != nullptr)
		out = line;
	pclose(p);
	return out;
}

// A link counts as up once the kernel reports its operational state UP: only then does the
// veth queue pass frames.
bool wait_link_up(const std::string &ns, const char *dev)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (std::chrono::steady_clock::now() < deadline) {
		if (first_line("ip -n " + ns + " -o link show dev " + dev).find("state UP") !=
		    std::string::npos)
			return true;
		usleep(20000);
	}
	return false;
}

bool read_mac(const char *dev, mac &out)
{
	int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return false;
	struct ifreq ifr {
	};
	strncpy(ifr.ifr_name, dev, IFNAMSIZ - 1);
	bool ok = ioctl(fd, SIOCGIFHWADDR, &ifr) == 0;
	close(fd);
	if (ok)
		memcpy(out.data(), ifr.ifr_hwaddr.sa_data, out.size());
	return ok;
}

bool packet_sockets_work()
{
	int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ARP));
	if (fd < 0)
		return false;
	close(fd);
	return true;
}

} // namespace

void ArpNetns::SetUp()
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to create network namespaces";
	std::string base = "cbarp-" + std::to_string(getpid());
	probe_ns = base + "-a";
	peer_ns = base + "-b";
	// A first "ip netns add" on a fresh machine sets up /run/netns; tests starting in parallel
	// can trip over each other there, so give it a second try.
	bool made = false;
	for (int attempt = 0; attempt < 3 && !made; attempt++) {
		made = run_quiet("ip netns add " + probe_ns) == 0;
		if (!made)
			usleep(100000);
	}
	if (!made)
		GTEST_SKIP() << "cannot create network namespaces here (\"ip netns add\" failed)";
	created_ = true;
	ASSERT_EQ(run_quiet("ip netns add " + peer_ns), 0);

	// The pair is made inside the probing namespace, so no link ever shows on the host.
	const std::string a = "ip -n " + probe_ns + " ", b = "ip -n " + peer_ns + " ";
	const std::string setup[] = {
	    a + "link add " + probe_if + " type veth peer name " + peer_if + " netns " + peer_ns,
	    a + "addr add " + probe_addr + "/24 dev " + probe_if,
	    b + "addr add " + peer_addr + "/24 dev " + peer_if,
	    a + "link set lo up",
	    b + "link set lo up",
	    a + "link set " + probe_if + " up",
	    b + "link set " + peer_if + " up",
	};
	for (const auto &command : setup)
		ASSERT_EQ(run_quiet(command), 0) << command;
	ASSERT_TRUE(wait_link_up(probe_ns, probe_if));
	ASSERT_TRUE(wait_link_up(peer_ns, peer_if));

	bool packets = false, probe_ok = false, peer_ok = false;
	netns_thread pa(probe_ns, [&] {
		packets = packet_sockets_work();
		probe_ok = read_mac(probe_if, probe_mac);
	});
	netns_thread pb(peer_ns, [&] { peer_ok = read_mac(peer_if, peer_mac); });
	pa.join();
	pb.join();
	if (!pa.joined() || !pb.joined())
		GTEST_SKIP()
		    << "cannot enter network namespaces here (setns failed; e.g. qemu-user)";
	if (!packets)
		GTEST_SKIP() << "packet sockets are not available here (e.g. qemu-user)";
	ASSERT_TRUE(probe_ok && peer_ok);
}

void ArpNetns::TearDown()
{
	if (!created_)
		return;
	// Deleting a namespace destroys the veth pair with it.
	run_quiet("ip netns del " + probe_ns);
	run_quiet("ip netns del " + peer_ns);
}

void ArpNetns::in_probe_ns(const std::function<void()> &fn)
{
	netns_thread t(probe_ns, fn);
	t.join();
	ASSERT_TRUE(t.joined()) << "could not enter " << probe_ns;
}

} // namespace arptest

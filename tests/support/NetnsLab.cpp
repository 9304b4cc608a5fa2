#include "support/NetnsLab.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::string peerName() {
    return "tolvane-peer-" + std::to_string(::getpid());
}

std::string labProblem = "not made";

std::string setUpLab() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return "cannot make a network namespace (needs root)";
    }
    const std::string peer = peerName();
    const char* steps[] = {"ip link set lo up", "ip link add tv0 type veth peer name tv1", nullptr};
    for (const char** step = steps; *step != nullptr; ++step) {
        if (!NetnsLab::run(*step)) {
            return std::string("failed: ") + *step;
        }
    }
    const std::string more[] = {
        "ip netns add " + peer,
        "ip link set tv1 netns " + peer,
        "ip addr add 10.200.0.1/24 dev tv0",
        "ip -6 addr add fd00::1/64 dev tv0 nodad",
        "ip link set tv0 up",
        "ip netns exec " + peer + " ip addr add 10.200.0.2/24 dev tv1",
        "ip netns exec " + peer + " ip -6 addr add fd00::2/64 dev tv1 nodad",
        "ip netns exec " + peer + " ip link set tv1 up",
        "ip netns exec " + peer + " ip link set lo up",
    };
    for (const std::string& step : more) {
        if (!NetnsLab::run(step)) {
            NetnsLab::run("ip netns del " + peer);
            return "failed: " + step;
        }
    }
    return {};
}

}  // namespace

bool NetnsLab::run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string NetnsLab::peerNamespacePath() {
    return "/run/netns/" + peerName();
}

const std::string& NetnsLab::problem() {
    return labProblem;
}

int NetnsLab::runAllTests(int argc, char** argv) {
    return runAllTests(argc, argv, [] { return RUN_ALL_TESTS(); });
}

int NetnsLab::runAllTests(int argc, char** argv, const std::function<int()>& runTests) {
    labProblem = setUpLab();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = runTests();
    if (labProblem.empty()) {
        NetnsLab::run("ip netns del " + peerName());
    }
    return result;
}

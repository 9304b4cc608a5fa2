#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

// nginx in one process of this user, with its files in the test's folder (the configuration
// the benchmarks use too, tests/support/nginx-tls.conf): TLS with HTTP/2 (8443) and with
// HTTP/1.1 only (8444), plain HTTP (8080) and plain HTTP/2 (8082), on 127.0.0.1 and ::1; the
// certificate and key are root/cert.pem and root/key.pem, the files root/www. The ports are
// fixed, so it runs in a network namespace of the test's own.
class WebServer {
  public:
    explicit WebServer(const std::filesystem::path& root) {
        std::ifstream in(SOURCE_DIR "/tests/support/nginx-tls.conf");
        std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string r = root.string();
        for (size_t at = config.find("@ROOT@"); at != std::string::npos;
             at = config.find("@ROOT@", at + r.size())) {
            config.replace(at, 6, r);
        }
        std::ofstream(root / "nginx.conf") << config;
        std::filesystem::create_directories(root / "tmp");
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string conf = (root / "nginx.conf").string();
            ::execlp("nginx", "nginx", "-c", conf.c_str(), "-p", r.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int tries = 0; tries < 100 && !answers(); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~WebServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    static bool answers() {
        return std::system("curl -s -o /dev/null --max-time 2 http://127.0.0.1:8080/") == 0;
    }

  private:
    pid_t pid_ = -1;
};

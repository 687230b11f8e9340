// kv_test_flood <port> <count>: opens count TCP connections to 127.0.0.1:<port>, sends one byte of
// a request on each (so that the kernel delivers every one to the server, however full its accept
// queue), prints how many were established, and holds them until its standard input ends. Tests
// run it as another local user to flood a loopback server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A few handshakes at a time, as many as the server's accept queue takes: a burst beyond it
    // would only be dropped and retried by the kernel, seconds later.
    constexpr size_t kInFlight = 32;
    int established = 0;
    int started = 0;
    std::vector<int> held;
    std::vector<pollfd> pending;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((started < count || !pending.empty()) && std::chrono::steady_clock::now() < end) {
        while (started < count && pending.size() < kInFlight) {
            ++started;
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) {
                started = count;
                break;
            }
            held.push_back(fd);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 || errno == EINPROGRESS)
                pending.push_back(pollfd{fd, POLLOUT, 0});
        }
        poll(pending.data(), pending.size(), 200);
        for (size_t i = 0; i < pending.size();) {
            if (pending[i].revents == 0) {
                ++i;
                continue;
            }
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0 && write(pending[i].fd, "P", 1) == 1)
                ++established;
            pending[i] = pending.back();
            pending.pop_back();
        }
    }
    std::printf("%d\n", established);
    std::fflush(stdout);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    return 0;
}

// kv_test_flood <port> <count>: opens count TCP connections to 127.0.0.1:<port>, sends nothing,
// prints how many were established, and holds them until its standard input ends. Tests run it as
// another local user to flood a loopback server.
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
    std::vector<pollfd> pending;
    for (int i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
            close(fd);
            continue;
        }
        pending.push_back(pollfd{fd, POLLOUT, 0});
    }
    // Established: the handshake completed (the server may close some at once; they count too).
    int established = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<bool> done(pending.size(), false);
    int left = int(pending.size());
    while (left > 0 && std::chrono::steady_clock::now() < end) {
        poll(pending.data(), pending.size(), 500);
        for (size_t i = 0; i < pending.size(); ++i) {
            if (done[i] || pending[i].revents == 0)
                continue;
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0)
                ++established;
            done[i] = true;
            pending[i].events = 0;
            --left;
        }
    }
    std::printf("%d\n", established);
    std::fflush(stdout);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    return 0;
}

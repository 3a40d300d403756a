// The plain socket reader of bench/output-flood.sh: reads everything into a
// file until the prompt arrives, answers with a command line, and closes.
// Compiled, so that the figure it sets is what the system can do, not what
// an interpreter can.
//
//   plain-reader PORT OUTPUT_FILE

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: plain-reader PORT OUTPUT_FILE\n");
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("plain-reader: connect");
        return 1;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror("plain-reader: output file");
        return 1;
    }
    static const char kPrompt[] = "router# ";
    constexpr size_t kPromptSize = sizeof kPrompt - 1;
    std::vector<char> buffer(1 << 20);
    char tail[kPromptSize] = {};
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out);
        const auto got = static_cast<size_t>(n);
        if (got >= kPromptSize) {
            std::memcpy(tail, buffer.data() + got - kPromptSize, kPromptSize);
        } else {
            std::memmove(tail, tail + got, kPromptSize - got);
            std::memcpy(tail + kPromptSize - got, buffer.data(), got);
        }
        if (std::memcmp(tail, kPrompt, kPromptSize) == 0) {
            ::send(fd, "done\r\n", 6, MSG_NOSIGNAL);
            break;
        }
    }
    std::fclose(out);
    ::close(fd);
    return 0;
}

// A Modbus TCP server built on libmodbus: the fast baseline beside the independent pymodbus one,
// with the same command line and control lines, and the same four tables (see modbus_server.py):
//
//   modbus_mb_server [--port N] [--unit U] [--host H] [--size S]
//
// It serves one client at a time (a new connection replaces the old one) and answers only its
// unit, as pymodbus does.  Prints "port N" once it listens; exits when stdin closes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr int kWidth = 16;

// The 16 bits from `address` of a bit table, or the one register there, as one word.
struct table {
    const char *name;
    uint8_t *bits;
    uint16_t *registers;
};

std::string control(modbus_mapping_t *map, int size, const char *line)
{
    const table tables[] = {{"coils", map->tab_bits, nullptr},
                            {"discrete", map->tab_input_bits, nullptr},
                            {"holding", nullptr, map->tab_registers},
                            {"input", nullptr, map->tab_input_registers}};
    char verb[8] = {}, name[16] = {}, rest = 0;
    unsigned address = 0;
    int word = 0;
    int n = std::sscanf(line, "%7s %15s %u %i %c", verb, name, &address, &word, &rest);
    bool set = n == 4 && std::strcmp(verb, "set") == 0,
         get = n == 3 && std::strcmp(verb, "get") == 0;
    // The older forms: "inputs ADDRESS WORD" and "coils ADDRESS".
    if (std::sscanf(line, "inputs %u %i %c", &address, &word, &rest) == 2) {
        set = true;
        std::strcpy(name, "discrete");
    } else if (std::sscanf(line, "coils %u %c", &address, &rest) == 1) {
        get = true;
        std::strcpy(name, "coils");
    }
    for (const table &t : tables) {
        unsigned width = t.bits ? kWidth : 1;
        if (std::strcmp(name, t.name) != 0 || address + width > unsigned(size) || !(set || get))
            continue;
        if (set && t.registers)
            t.registers[address] = uint16_t(word);
        for (unsigned i = 0; set && t.bits && i < width; i++)
            t.bits[address + i] = (word >> i) & 1;
        if (set)
            return "ok";
        word = t.bits ? 0 : t.registers[address];
        for (unsigned i = 0; t.bits && i < width; i++)
            word |= (t.bits[address + i] & 1) << i;
        return std::to_string(word);
    }
    return std::string("error: ") + line;
}

} // namespace

int main(int argc, char **argv)
{
    std::string host = "127.0.0.1";
    int port = 0, unit = 1, size = 65536;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--host")
            host = argv[i + 1];
        else if (opt == "--port")
            port = std::atoi(argv[i + 1]);
        else if (opt == "--unit")
            unit = std::atoi(argv[i + 1]);
        else if (opt == "--size")
            size = std::atoi(argv[i + 1]);
    }
    modbus_t *ctx = modbus_new_tcp_pi(host.c_str(), std::to_string(port).c_str());
    modbus_mapping_t *map = modbus_mapping_new(size, size, size, size);
    int listener = ctx && map ? modbus_tcp_pi_listen(ctx, 1) : -1;
    sockaddr_storage addr{};
    socklen_t alen = sizeof addr;
    if (listener < 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &alen) != 0) {
        std::fprintf(stderr, "cannot listen on %s:%d: %s\n", host.c_str(), port,
                     modbus_strerror(errno));
        return 1;
    }
    const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&addr); // same port field for v4
    std::printf("port %u\n", unsigned(ntohs(in6->sin6_port)));
    std::fflush(stdout);

    int client = -1;
    std::string pending;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        pollfd p[3] = {{0, POLLIN, 0}, {listener, POLLIN, 0}, {client, POLLIN, 0}};
        if (poll(p, client < 0 ? 2 : 3, -1) < 0)
            continue;
        if (p[0].revents) {
            char chunk[256];
            ssize_t n = read(0, chunk, sizeof chunk);
            if (n <= 0)
                return 0;
            pending.append(chunk, size_t(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                std::printf("%s\n", control(map, size, line.c_str()).c_str());
                std::fflush(stdout);
            }
        }
        if (p[1].revents) {
            if (client >= 0)
                close(client);
            client = modbus_tcp_pi_accept(ctx, &listener);
        } else if (client >= 0 && p[2].revents) {
            modbus_set_socket(ctx, client);
            int len = modbus_receive(ctx, query);
            if (len < 0) {
                close(client);
                client = -1;
            } else if (len > 0 && query[6] == unit) {
                modbus_reply(ctx, query, len, map);
            }
        }
    }
}

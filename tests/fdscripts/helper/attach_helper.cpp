// Attaches to a database and stays attached until its standard input ends,
// so that a test can fill the server's attachment list with programs of the
// names it chooses (the server learns a client's program from its path).
//   attach_helper CLIENT_LIBRARY DATABASE USER PASSWORD
#include <cstdio>
#include <iostream>
#include <string>

#include "firebird/connection.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: attach_helper CLIENT_LIBRARY DATABASE USER PASSWORD\n";
        return 2;
    }
    auto client = tavo::fb::Client::load(argv[1]);
    if (!client) {
        std::cerr << client.error().message << "\n";
        return 1;
    }
    auto conn = tavo::fb::Connection::attach(*client, {.database = argv[2], .user = argv[3], .password = argv[4]});
    if (!conn) {
        std::cerr << conn.error().message << "\n";
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    (void)conn->close();
    return 0;
}

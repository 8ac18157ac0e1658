// The benchmark's floor server (see floor.cpp).
#pragma once

#include <cstdint>

// Serves `document` after the header "20 text/gemini; charset=utf-8" on 127.0.0.1:`port` with the
// key pair of the two PEM files, until the process is killed. Gives back 1 when it cannot start.
int RunFloorServer(std::uint16_t port, const char* certificate, const char* key, const char* document);

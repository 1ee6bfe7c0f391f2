#pragma once

namespace pemblo {

// The program entry: one application per user; a later start hands over and exits.
struct Main {
    static int main(int argc, char** argv);
};

}  // namespace pemblo

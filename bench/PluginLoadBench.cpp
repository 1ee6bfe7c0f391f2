// The extra time the first recognition, the first recording and the first recording with
// sound pay for opening their back end's plug-in (the library and everything it pulls in, mapped and relocated). Each
// sample is taken in a fresh child process, so nothing is loaded yet; the files are in the page cache after the first
// run, as they are on a desktop that has used them before.
//
//   build/test/bench/PluginLoadBench [runs]

#include "DisplayProbe.h"
#include "platform/core/PluginLibrary.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace pemblo::bench;

// Milliseconds a child took to open `name` and resolve `symbol`; negative when it failed.
double timeInChild(const char* name, const char* symbol) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        const Clock::time_point start = Clock::now();
        const bool ok = pemblo::PluginLibrary::entry(QString::fromLatin1(name), symbol) != nullptr;
        const double took = ok ? ms(Clock::now() - start) : -1;
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &took, sizeof took);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    double took = -1;
    if (::read(pipeEnds[0], &took, sizeof took) != sizeof took) took = -1;
    ::close(pipeEnds[0]);
    ::waitpid(pid, nullptr, 0);
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    Stats text, movie, sound;
    for (int i = 0; i < runs; ++i) {
        if (const double t = timeInChild("pemblo-ocr", "pemblo_text_recognizer_plugin"); t >= 0)
            text.values.push_back(t);
        if (const double t = timeInChild("pemblo-movie", "pemblo_movie_writer_plugin"); t >= 0)
            movie.values.push_back(t);
        if (const double t = timeInChild("pemblo-sound", "pemblo_sound_source_plugin"); t >= 0)
            sound.values.push_back(t);
    }
    text.print("text recognition plug-in opened");
    movie.print("movie writer plug-in opened");
    sound.print("sound plug-in opened");
    return text.values.empty() || movie.values.empty() || sound.values.empty() ? 1 : 0;
}

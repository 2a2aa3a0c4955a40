// Replays a fuzz target without libFuzzer: every file of the corpus folder given on the
// command line, then generated inputs (random bytes and mutations of the corpus) from a
// fixed seed, so CTest catches crashes and hangs on every build.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Defined by the fuzz target linked into this program. A target reports a broken rule by aborting,
// which ends the replay; its return value is not used.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    std::vector<std::vector<std::uint8_t>> corpus;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        // A missing path is skipped, so without any corpus the run still does its generated
        // rounds.
        if (!std::filesystem::exists(p)) continue;
        auto add = [&](const std::filesystem::path& f) {
            std::ifstream in(f, std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        if (std::filesystem::is_directory(p)) {
            // Subfolders are not entered. The order of entries is unspecified, so the choice of
            // files to mutate below can differ between file systems.
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) add(e.path());
        } else {
            add(p);
        }
    }
    for (const auto& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());
    std::mt19937 rng(12345);
    std::vector<std::uint8_t> buf;
    for (int round = 0; round < 5000; ++round) {
        // With a corpus, even rounds mutate one of its inputs and odd rounds use random bytes;
        // with an empty corpus all rounds are random, which also keeps the modulo below from
        // dividing by zero.
        if (!corpus.empty() && round % 2 == 0) {
            buf = corpus[rng() % corpus.size()];
            // One to eight edits, each of which overwrites, inserts or deletes a single byte.
            int edits = 1 + rng() % 8;
            for (int e = 0; e < edits; ++e) {
                switch (rng() % 3) {
                    case 0:
                        // Earlier deletions may have emptied the buffer, and then there is no
                        // index to choose.
                        if (!buf.empty()) buf[rng() % buf.size()] = static_cast<std::uint8_t>(rng());
                        break;
                    case 1:
                        buf.insert(buf.begin() + (buf.empty() ? 0 : rng() % buf.size()),
                                   static_cast<std::uint8_t>(rng()));
                        break;
                    default:
                        if (!buf.empty()) buf.erase(buf.begin() + rng() % buf.size());
                        break;
                }
            }
        } else {
            // Lengths run from 0 to 255, so the empty input is tried as well.
            buf.resize(rng() % 256);
            for (auto& b : buf) b = static_cast<std::uint8_t>(rng());
        }
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
    }
    std::printf("replayed %zu corpus inputs and 5000 generated inputs\n", corpus.size());
    return 0;
}

// The last step of a write: a 45 MB sheet rendered in body chunks becomes a stored archive and
// lands in a fresh destination buffer (as the Python layer's bytes object). Each way runs in a
// fresh process, so every large buffer is new memory and its page faults count.
//
//   archive_bench [REPEATS]
//
// Ways: the archive flattened to one string and then copied (two copies), the archive's pieces
// copied straight to the destination, without and with the huge-page hint on it, and the
// pieces moved there with the hint (each given back as soon as it is copied), as the Python
// layer fills its bytes object. Besides the time: the page faults and the peak resident memory
// above the level before the step.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brelvo_core/util/pages.hpp"
#include "brelvo_core/write/worksheet.hpp"
#include "brelvo_core/write/zip.hpp"

namespace {

using namespace brelvo_core;

const char* const kWays[] = {"flat string, then copied", "pieces copied, no hint", "pieces copied, hint",
                             "pieces moved, hint"};
constexpr int kWayCount = 4;

// A line of /proc/self/status, in KiB.
long status_kib(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long v = 0;
    const std::size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0) v = std::strtol(line + n + 1, nullptr, 10);
    std::fclose(f);
    return v;
}

long faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Rows of about 450 bytes rendered into a Body, as a sheet of 100,000 rows of 10 cells is.
std::vector<zip::Part> sheet_parts() {
    const std::size_t total = std::size_t(45) << 20;
    worksheet::Body body;
    body.start(worksheet::Body::kChunk);
    std::uint32_t x = 1;
    for (std::size_t done = 0; done < total; done += 450) {
        const std::size_t before = body.current.size();
        body.current.resize(before + 450);
        for (std::size_t i = before; i + 4 <= before + 450; i += 4) {
            x = x * 1103515245u + 12345u;
            std::memcpy(&body.current[i], &x, 4);
        }
        body.after_row();
    }
    auto text = std::move(body).into_text(std::string(600, 'h'), "</worksheet>");
    std::vector<zip::Part> parts;
    parts.push_back({"[Content_Types].xml", std::string(1000, 'c')});
    parts.push_back({"xl/styles.xml", std::string(3000, 's')});
    zip::Part sheet{"xl/worksheets/sheet1.xml", std::move(text.front())};
    for (std::size_t i = 1; i < text.size(); ++i) sheet.tail.push_back(std::move(text[i]));
    parts.push_back(std::move(sheet));
    return parts;
}

int run_one(int way) {
    auto parts = sheet_parts();
    const long rss0 = status_kib("VmRSS:");
    const long f0 = faults();
    const auto t0 = std::chrono::steady_clock::now();
    auto archive = zip::build_stored(std::move(parts));
    if (!archive) return 1;
    const double built = since(t0);
    const auto n = static_cast<std::size_t>(archive->size);
    // A bytes object's payload sits a few dozen bytes into its allocation.
    char* block = static_cast<char*>(std::malloc(n + 40));
    char* out = block + 33;
    if (way == 0) {
        const std::string flat = std::move(*archive).flat();
        std::memcpy(out, flat.data(), n);
    } else {
        if (way >= 2) pages::advise_huge(out, n);
        if (way <= 2) archive->copy_to(out);
        else std::move(*archive).move_to(out);
    }
    const double total = since(t0);
    const long peak = status_kib("VmHWM:") - rss0;
    std::printf("%.6f %.6f %ld %ld %d\n", total, built, faults() - f0, peak, out[n / 2] & 1);
    std::free(block);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--one") return run_one(std::atoi(argv[2]));
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
    std::printf("%-30s %10s %10s %10s %12s\n", "way", "best ms", "build ms", "faults", "peak MiB");
    for (int way = 0; way < kWayCount; ++way) {
        double best = 1e9, build = 0;
        long flt = 0, peak = 0;
        for (int r = 0; r < repeats; ++r) {
            std::string cmd = std::string("'") + argv[0] + "' --one " + std::to_string(way);
            FILE* p = popen(cmd.c_str(), "r");
            if (!p) return 1;
            double t = 0, b = 0;
            long f = 0, k = 0;
            int bit = 0;
            const int got = std::fscanf(p, "%lf %lf %ld %ld %d", &t, &b, &f, &k, &bit);
            pclose(p);
            if (got != 5) return 1;
            if (t < best) best = t, build = b, flt = f, peak = k;
        }
        std::printf("%-30s %10.2f %10.2f %10ld %12.1f\n", kWays[way], best * 1e3, build * 1e3, flt, peak / 1024.0);
    }
    return 0;
}

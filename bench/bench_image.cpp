// load_image against stbi_load on 2048 x 2048 TGA files: raw and run-length,
// 24 and 32-bit, both row orders, each written with its footer. Before timing,
// both loaders must decode every file to the same pixels. After the run the
// medians and the ratio stbi_load / load_image are printed for every file.
// Run: build/<dir>/bench/bench_image
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#include <stb/stb_image.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>
#include <benchmark/benchmark.h>
#include "image.h"
#include "tga_fixtures.h"

namespace {

const int SIZE = 2048;

struct bench_file {
    std::string label, path;
};

std::string make_temp_dir() {
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp ? tmp : "/tmp") + "/tarnwisp_bench_XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        perror("mkdtemp");
        exit(1);
    }
    return buf.data();
}

std::vector<bench_file> write_files(const std::string &dir) {
    std::vector<bench_file> files;
    for (int rle = 0; rle < 2; rle++) {
        for (int bpp = 3; bpp <= 4; bpp++) {
            for (int top = 0; top < 2; top++) {
                std::string label = std::string(rle ? "rle" : "raw") + (bpp == 4 ? "32" : "24") +
                                    (top ? "_top" : "_bottom");
                std::string path = dir + "/" + label + ".tga";
                tga_bytes bytes = tga_pattern_file(SIZE, SIZE, rle, bpp, top);
                if (!tga_write_file(path, bytes)) {
                    perror(path.c_str());
                    exit(1);
                }
                files.push_back({label, path});
                printf("%-12s %9zu bytes\n", label.c_str(), bytes.size());
            }
        }
    }
    return files;
}

// Both loaders give RGBA bytes, top row first: they must agree exactly.
void check_same_pixels(const bench_file &f) {
    struct image *img = load_image(f.path.c_str());
    int w = 0, h = 0, n = 0;
    unsigned char *ref = stbi_load(f.path.c_str(), &w, &h, &n, 4);
    if (!img || !ref || img->width != w || img->height != h ||
        memcmp(img->pixels, ref, (size_t)w * h * 4) != 0) {
        fprintf(stderr, "%s: load_image and stbi_load disagree\n", f.label.c_str());
        exit(1);
    }
    std::vector<uint32_t> want = tga_pattern(SIZE, SIZE, f.label.find("24") != std::string::npos);
    if (memcmp(img->pixels, want.data(), want.size() * 4) != 0) {
        fprintf(stderr, "%s: pixels differ from the picture written\n", f.label.c_str());
        exit(1);
    }
    free_image(img);
    stbi_image_free(ref);
}

void bm_load_image(benchmark::State &state, std::string path) {
    for (auto _ : state) {
        struct image *img = load_image(path.c_str());
        benchmark::DoNotOptimize(img->pixels);
        free_image(img);
    }
}

void bm_stbi_load(benchmark::State &state, std::string path) {
    for (auto _ : state) {
        int w, h, n;
        unsigned char *px = stbi_load(path.c_str(), &w, &h, &n, 4);
        benchmark::DoNotOptimize(px);
        stbi_image_free(px);
    }
}

// Console output as usual, plus a table of medians and ratios at the end.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.aggregate_name == "median") {
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        printf("\n%-12s %16s %16s %8s\n", "file", "load_image (ms)", "stbi_load (ms)", "ratio");
        for (const bench_file &f : *files) {
            auto ours = medians.find("load_image/" + f.label);
            auto theirs = medians.find("stbi_load/" + f.label);
            if (ours == medians.end() || theirs == medians.end()) {
                continue;
            }
            printf("%-12s %16.3f %16.3f %7.2fx\n", f.label.c_str(), ours->second, theirs->second,
                   theirs->second / ours->second);
        }
    }

    const std::vector<bench_file> *files = nullptr;

  private:
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char **argv) {
    // Repetitions of the two loaders interleave, so that a busy spell of the
    // machine does not fall on one of them only. Flags given later win.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int nargs = (int)args.size();
    args.push_back(nullptr);
    benchmark::Initialize(&nargs, args.data());
    std::string dir = make_temp_dir();
    std::vector<bench_file> files = write_files(dir);
    for (const bench_file &f : files) {
        check_same_pixels(f);
    }
    for (const bench_file &f : files) {
        benchmark::RegisterBenchmark(("load_image/" + f.label).c_str(), bm_load_image, f.path)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("stbi_load/" + f.label).c_str(), bm_stbi_load, f.path)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(9)
            ->ReportAggregatesOnly(true);
    }
    ratio_reporter reporter;
    reporter.files = &files;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const bench_file &f : files) {
        remove(f.path.c_str());
    }
    rmdir(dir.c_str());
    return 0;
}

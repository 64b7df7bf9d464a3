// One whole report: the console text into a null stream and the log row
// appended to HK_TM.csv (opened and closed each time) in a scratch working
// directory.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "basictypes/platform.hpp"
#include "platform/console.hpp"
#include "tm_printer.hpp"

namespace {

basictypes::platform::system_state_table bench_state() {
    basictypes::platform::system_state_table sst;
    sst.bytes[0] = 9;  // NOMINAL
    sst.set_current_time(123456);
    for (int i = 0; i < 58; ++i) sst.set_analog_value(i, static_cast<std::uint16_t>(240 + 67 * i));
    for (int s = 0; s < 22; ++s) sst.set_device_active(s, s % 2 == 0);
    return sst;
}

void BM_Print(benchmark::State& state) {
    tm_printer::start_up();
    std::string directory = (std::filesystem::temp_directory_path() / "korvel-bench-XXXXXX").string();
    if (::mkdtemp(directory.data()) == nullptr) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const int previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (previous < 0 || ::chdir(directory.c_str()) != 0) {
        state.SkipWithError("cannot enter the scratch directory");
        return;
    }
    std::FILE* sink = std::fopen("/dev/null", "w");
    platform::console::column_writer out(sink);
    const auto sst = bench_state();
    std::uint8_t seq = 0;
    std::int64_t reports = 0;
    for (auto _ : state) {
        tm_printer::print(sst, seq++, out);
        // Keep the log small; it stays in place, so no header row is written.
        if (++reports % 4096 == 0) {
            state.PauseTiming();
            ::truncate("HK_TM.csv", 0);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(reports);
    std::fclose(sink);
    if (::fchdir(previous) != 0) state.SkipWithError("cannot leave the scratch directory");
    ::close(previous);
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_Print);

}  // namespace

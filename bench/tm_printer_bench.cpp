// Conversions per second: the log texts alone, the console texts into a
// null stream, and one report's worth of analog cells.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "platform/console.hpp"
#include "tm_printer.hpp"

namespace {

using tm_printer::analog_data;

// temp_batt starts at 240: below it the conversion raises.
analog_data next_sample(analog_data s) { return s == 4095 ? analog_data{240} : static_cast<analog_data>(s + 1); }

// Each iteration calls all 11 conversions on one sample, then moves on; the sample runs 240 to
// 4095 and wraps back to 240, so no conversion sees a value below 240.
void BM_TextOperations(benchmark::State& state) {
    using text_operation = std::string (*)(analog_data);
    const text_operation operations[] = {
        &tm_printer::temp, &tm_printer::temp_batt, &tm_printer::v_batt, &tm_printer::ip5_vbus,
        &tm_printer::raw_value, &tm_printer::ispxn, &tm_printer::ispxp, &tm_printer::ispyn,
        &tm_printer::ispyp, &tm_printer::ispzp, &tm_printer::v_ss,
    };
    analog_data sample = 240;
    for (auto _ : state) {
        for (const auto op : operations) {
            benchmark::DoNotOptimize(op(sample));
        }
        sample = next_sample(sample);
    }
    // Items count conversions, not iterations: 11 per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(operations)));
}
BENCHMARK(BM_TextOperations);

// The same 11 conversions written through the column writer into /dev/null, so that only
// formatting and the writer's work are timed; each iteration ends its line as a report row would.
void BM_ConsoleOperations(benchmark::State& state) {
    using console_operation = void (*)(analog_data, platform::console::column_writer&);
    const console_operation operations[] = {
        &tm_printer::print_temp, &tm_printer::print_temp_batt, &tm_printer::print_v_batt,
        &tm_printer::print_ip5_vbus, &tm_printer::print_raw, &tm_printer::print_ispxn,
        &tm_printer::print_ispxp, &tm_printer::print_ispyn, &tm_printer::print_ispyp,
        &tm_printer::print_ispzp, &tm_printer::print_v_ss,
    };
    std::FILE* sink = std::fopen("/dev/null", "w");
    platform::console::column_writer out(sink);
    analog_data sample = 240;
    for (auto _ : state) {
        for (const auto op : operations) {
            op(sample, out);
        }
        out.new_line();
        sample = next_sample(sample);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(std::size(operations)));
    std::fclose(sink);
}
BENCHMARK(BM_ConsoleOperations);

// The 58 analog value cells of one report, console text then log text.
void BM_ReportChannels(benchmark::State& state) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    platform::console::column_writer out(sink);
    analog_data sample = 240;
    for (auto _ : state) {
        std::string row;
        // A fresh row each iteration, so its growth is timed too; each channel's log text is
        // followed by ';', giving analog_channel_count separators.
        for (std::size_t p = 0; p < tm_printer::analog_channel_count; ++p) {
            row += tm_printer::print_channel(p, sample, out);
            row += ';';
        }
        out.new_line();
        benchmark::DoNotOptimize(row);
        sample = next_sample(sample);
    }
    // Items are channels: analog_channel_count per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tm_printer::analog_channel_count));
    std::fclose(sink);
}
BENCHMARK(BM_ReportChannels);

}  // namespace

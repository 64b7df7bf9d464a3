// The console writer under the report's pattern of writes: a cell text, a
// move to the value column, the value.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/console.hpp"

namespace {

void BM_ColumnWriterCells(benchmark::State& state) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    platform::console::column_writer out(sink);
    for (auto _ : state) {
        for (int line = 1; line <= 4; ++line) {
            out.write(" BATT_TBAT1_TM : ");
            out.move_to_column(30 * line - 8);
            out.write("71.8C");
            if (line == 4) {
                out.new_line();
            } else {
                out.move_to_column(30 * line);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 4);
    std::fclose(sink);
}
BENCHMARK(BM_ColumnWriterCells);

}  // namespace

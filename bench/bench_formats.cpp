// Cost per message of the parser, the builder and the bitmap text on typical traffic:
// 150 to 300 bytes, 12 to 20 bits, hexadecimal bitmaps, one message with a secondary half.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/UAFormatISO8583.h"
#include "tests/support/TestMessages.h"

namespace {

struct Sample {
  const char* name;
  std::string text;
};

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = {
      {"0200_purchase_19bits", WireText("0200", {{2, "4111111111111111"},
                                                 {3, "380000"},
                                                 {4, "000000150000"},
                                                 {7, "1217103015"},
                                                 {11, "123456"},
                                                 {12, "103015"},
                                                 {13, "1217"},
                                                 {18, "6011"},
                                                 {22, "051"},
                                                 {32, "008"},
                                                 {35, "4111111111111111=25121010000000000"},
                                                 {37, "123456789012"},
                                                 {41, "TERM0001"},
                                                 {42, "MERCHANT0000001"},
                                                 {43, "ACME STORE             JAKARTA        ID"},
                                                 {48, "0101081234567890PREPAID 50000"},
                                                 {49, "360"},
                                                 {52, "0123456789ABCDEF"},
                                                 {63, "BPA"}})},
      {"0210_response_14bits",
       WireText("0210", {{2, "4111111111111111"},
                         {3, "380000"},
                         {4, "000000150000"},
                         {7, "1217103016"},
                         {11, "123456"},
                         {12, "103015"},
                         {13, "1217"},
                         {32, "008"},
                         {37, "123456789012"},
                         {38, "A1B2C3"},
                         {39, "00"},
                         {41, "TERM0001"},
                         {48, "0101081234567890PREPAID 50000 SN 1234 5678 9012 3456 7890"},
                         {63, "BPA"}})},
      {"0400_reversal_16bits_secondary",
       WireText("0400", {{2, "4111111111111111"},
                         {3, "380000"},
                         {4, "000000150000"},
                         {7, "1217103100"},
                         {11, "123457"},
                         {12, "103015"},
                         {13, "1217"},
                         {32, "008"},
                         {37, "123456789012"},
                         {39, "68"},
                         {41, "TERM0001"},
                         {42, "MERCHANT0000001"},
                         {48, "0101081234567890PREPAID 50000"},
                         {49, "360"},
                         {63, "BPA"},
                         {90, "020012345612171030150000000000800000000000"}})},
  };
  return samples;
}

void BM_Unpack(benchmark::State& state) {
  const Sample& sample = Samples()[static_cast<size_t>(state.range(0))];
  state.SetLabel(sample.name + std::string(", ") + std::to_string(sample.text.size()) + " bytes");
  TAFormatISO8583 message(1);
  for (auto _ : state) {
    message.Unpack(sample.text);
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_CreateFromData(benchmark::State& state) {
  const Sample& sample = Samples()[static_cast<size_t>(state.range(0))];
  state.SetLabel(sample.name);
  for (auto _ : state) {
    auto message = TAFormatISO8583::CreateFromData(sample.text, 1);
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Pack(benchmark::State& state) {
  const Sample& sample = Samples()[static_cast<size_t>(state.range(0))];
  state.SetLabel(sample.name);
  const auto message = TAFormatISO8583::CreateFromData(sample.text, 1);
  for (auto _ : state) {
    std::string text = message->Pack();
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_GetBitmapText(benchmark::State& state) {
  const Sample& sample = Samples()[static_cast<size_t>(state.range(0))];
  state.SetLabel(sample.name);
  const auto message = TAFormatISO8583::CreateFromData(sample.text, 1);
  for (auto _ : state) {
    std::string text = message->GetBitmapText();
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Unpack)->DenseRange(0, 2);
BENCHMARK(BM_CreateFromData)->DenseRange(0, 2);
BENCHMARK(BM_Pack)->DenseRange(0, 2);
BENCHMARK(BM_GetBitmapText)->DenseRange(0, 2);

BENCHMARK_MAIN();

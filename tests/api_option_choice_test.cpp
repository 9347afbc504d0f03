// The library's choice of the switches per input: what zok -a writes, and the measure of the
// input kept as it is.
#include <gtest/gtest.h>
#include <zok/zok.h>

#include <cstdint>
#include <random>
#include <string>

#include "api_fixture.h"
#include "archive_test_inputs.h"
#include "golden_inputs.h"
#include "test_files.h"

namespace zok::test {
namespace {

EncodeOptions switches(bool dictionary, bool eol, bool shorter) {
  EncodeOptions options;
  options.dictionary = dictionary ? &fixture() : nullptr;
  options.useEOLcoding = eol;
  options.tryShorter = shorter;
  return options;
}

TEST(ApiOptionChoice, EncodeWithTheChoiceWritesWhatTheChosenSwitchesWrite) {
  const std::string inputs[] = {prose(), random_bytes(20000, 7), "    indented\n        code\n"};
  for (const std::string& input : inputs) {
    EncodeOptions automatic = switches(true, true, true);
    const OptionChoice choice = choose_options(input, automatic);
    automatic.chooseOptions = true;
    const std::string chosen =
        encode(input, switches(choice.useDictionary, choice.useEOLcoding, choice.tryShorter));
    EXPECT_TRUE(encode(input, automatic) == chosen);
    DecodeOptions back;
    back.dictionary = &fixture();
    EXPECT_TRUE(decode(chosen, back) == input);
  }
}

// A caller built against a header of an earlier revision has no chooseOptions field:
// whatever lies there is not read.
TEST(ApiOptionChoice, ACallerOfAnEarlierRevisionGetsTheSwitchesItGave) {
  const std::string indented = "    indented\n        code\n    more\n";
  EncodeOptions earlier = switches(true, true, true);
  earlier.revision = 2;
  earlier.chooseOptions = true;
  EXPECT_TRUE(encode(indented, earlier) == encode(indented, switches(true, true, true)));
}

TEST(ApiOptionChoice, SwitchesTurnedOffStayOff) {
  const OptionChoice noDictionary = choose_options(prose(), switches(false, true, true));
  EXPECT_FALSE(noDictionary.useDictionary);
  const OptionChoice noEol = choose_options(prose(), switches(true, false, false));
  EXPECT_FALSE(noEol.useEOLcoding);
  EXPECT_FALSE(noEol.tryShorter);
}

TEST(ApiOptionChoice, MeasuresTheInputKeptAsItIs) {
  const OptionChoice text = choose_options(prose(), switches(true, true, true));
  EXPECT_EQ(text.sampleSize, prose().size());
  EXPECT_LE(text.transformedSize, text.givenSize);
  EXPECT_LT(text.transformedSize, text.storedSize);

  // Every transform escapes some of the random bytes; kept as they are, they are smaller.
  const std::string noise = random_bytes(50000, 7);
  const OptionChoice binary = choose_options(noise, switches(true, true, true));
  EXPECT_GT(binary.transformedSize, binary.storedSize);
  EXPECT_GE(binary.storedSize, noise.size());
}

TEST(ApiOptionChoice, ReportsItsChoiceAsProgress) {
  std::string log;
  EncodeOptions options = switches(true, true, true);
  options.progress = [&log](std::string_view text) { log.append(text); };
  choose_options(prose(), options);
  EXPECT_EQ(log.rfind("Auto: ", 0), 0u) << log;
}

}  // namespace
}  // namespace zok::test

/*
 * Feeds literal texts to parseVoiceDescriptors and compares the returned voices and error string.
 * The three tests cover well-formed input, input with nothing to describe, and refused input.
 * Together they pin one contract: a refused text yields an error and no voices, even when a
 * complete voice came before the bad line.
 */
#include "voice_descriptors.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using ve_engine::parseVoiceDescriptors;

TEST(VoiceDescriptors, ReadsVoicesWithCommentsAndBlankLines) {
  // CRLF and LF endings, spaces around keys and values, keys in differing order and a last line
  // without a newline must all parse. Tom may appear twice because the qualities differ.
  const auto list = parseVoiceDescriptors(
      "# German voice\r\n"
      "voice = Anna\r\n"
      "language = German_Germany\r\n"
      "quality = premium-high\r\n"
      "espeak = de\r\n"
      "\n"
      "voice=Tom\n"
      "  language =  English_USA \n"
      "quality=premium-high\n"
      "espeak=en-us\n"
      "rate = 200\n"
      "pitch = 30\n"
      "voice = Tom\n"
      "quality = compact\n"
      "language = English_USA\n"
      "espeak = en-us");
  ASSERT_EQ(list.error, "");
  ASSERT_EQ(list.voices.size(), 3u);
  EXPECT_EQ(list.voices[0].voice, "Anna");
  EXPECT_EQ(list.voices[0].language, "German_Germany");
  EXPECT_EQ(list.voices[0].quality, "premium-high");
  EXPECT_EQ(list.voices[0].espeakVoice, "de");
  // Anna gives neither key, so these are the values for "not set"; pitch needs -1 because 0 is a
  // valid pitch.
  EXPECT_EQ(list.voices[0].rate, 0);
  EXPECT_EQ(list.voices[0].pitch, -1);
  EXPECT_EQ(list.voices[1].language, "English_USA");
  EXPECT_EQ(list.voices[1].rate, 200);
  EXPECT_EQ(list.voices[1].pitch, 30);
  EXPECT_EQ(list.voices[2].quality, "compact");
}

TEST(VoiceDescriptors, EmptyTextHasNoVoices) {
  for (const char* text : {"", "\n\n", "# only a comment\n"}) {
    const auto list = parseVoiceDescriptors(text);
    EXPECT_EQ(list.error, "") << text;
    EXPECT_TRUE(list.voices.empty()) << text;
  }
}

TEST(VoiceDescriptors, MalformedTextIsRefused) {
  const std::string anna = "voice = Anna\nlanguage = German\nquality = q\nespeak = de\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"voice Anna\n", "voice descriptor line 1: expected 'key = value'"},
      {"language = German\n", "voice descriptor line 1: 'language' before the first 'voice'"},
      {"voice = Anna\nlanguage = German\nquality = q\n",
       "voice descriptor line 1: voice 'Anna' has no 'espeak'"},
      {"# two voices\nvoice = Anna\nespeak = de\nvoice = Tom\n",
       "voice descriptor line 2: voice 'Anna' has no 'language'"},
      {anna + "colour = red\n", "voice descriptor line 5: unknown key 'colour'"},
      {anna + "espeak = en\n", "voice descriptor line 5: 'espeak' given twice"},
      {anna + "rate = 20\n", "voice descriptor line 5: 'rate' must be 80 to 450 words per minute"},
      {anna + "rate = fast\n", "voice descriptor line 5: 'rate' must be 80 to 450 words per minute"},
      {anna + "pitch = 100\n", "voice descriptor line 5: 'pitch' must be 0 to 99"},
      {anna + "quality =\n", "voice descriptor line 5: 'quality' has no value"},
      {anna + "voice = anna\nlanguage = German\nquality = Q\nespeak = de\n",
       "voice 'anna' in quality 'Q' is described twice"},
  };
  for (const auto& c : cases) {
    const auto list = parseVoiceDescriptors(c.first);
    EXPECT_EQ(list.error, c.second) << c.first;
    EXPECT_TRUE(list.voices.empty()) << c.first;
  }
}

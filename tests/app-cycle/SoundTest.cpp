// Reading WAV images for the sound player: what plays, and what is refused.
#include "desktop/CSound.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdint>

namespace
{
void PutLe(QByteArray& bytes, std::uint32_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        bytes.append(static_cast<char>((nValue >> (8 * i)) & 0xFF));
}

struct CWaveFormat
{
    std::uint16_t nTag = 1;
    std::uint16_t nChannels = 1;
    std::uint32_t nRate = 22050;
    std::uint16_t nBits = 8;
    int nBlockAlign = -1;          // -1: channels × bytes per sample
    std::uint32_t nDataBytes = 100;
    int nDataPresent = -1;         // bytes actually present, -1: all
    bool bExtraChunk = false;      // a LIST chunk of odd length before "data"
    bool bExtensible = false;
};

QByteArray MakeWave(const CWaveFormat& wave)
{
    QByteArray fmt;
    const std::uint16_t nAlign = wave.nBlockAlign >= 0 ? static_cast<std::uint16_t>(wave.nBlockAlign)
                                                        : static_cast<std::uint16_t>(wave.nChannels * wave.nBits / 8);
    PutLe(fmt, wave.bExtensible ? 0xFFFE : wave.nTag, 2);
    PutLe(fmt, wave.nChannels, 2);
    PutLe(fmt, wave.nRate, 4);
    PutLe(fmt, wave.nRate * nAlign, 4);
    PutLe(fmt, nAlign, 2);
    PutLe(fmt, wave.nBits, 2);
    if (wave.bExtensible)
    {
        PutLe(fmt, 22, 2);
        PutLe(fmt, wave.nBits, 2);
        PutLe(fmt, 0, 4);
        PutLe(fmt, wave.nTag, 2);
        fmt.append(QByteArray(14, '\x10'));
    }
    QByteArray body = "WAVE";
    body += "fmt ";
    PutLe(body, static_cast<std::uint32_t>(fmt.size()), 4);
    body += fmt;
    if (wave.bExtraChunk)
    {
        body += "LIST";
        PutLe(body, 3, 4);
        body += "abc";
        body += '\0';  // padding to an even length
    }
    body += "data";
    PutLe(body, wave.nDataBytes, 4);
    const int nPresent = wave.nDataPresent >= 0 ? wave.nDataPresent : static_cast<int>(wave.nDataBytes);
    body += QByteArray(nPresent, '\x80');
    QByteArray image = "RIFF";
    PutLe(image, static_cast<std::uint32_t>(body.size()), 4);
    return image + body;
}
}  // namespace

TEST(SoundImage, ReadsThePlayableFormats)
{
    const struct
    {
        const char* pszName;
        CWaveFormat wave;
        QAudioFormat::SampleFormat eFormat;
        int nSampleBytes;
    } cases[] = {
        {"8-bit mono, as the built-in sound", {}, QAudioFormat::UInt8, 100},
        {"16-bit stereo", {1, 2, 44100, 16, -1, 400}, QAudioFormat::Int16, 400},
        {"32-bit float", {3, 1, 48000, 32, -1, 64}, QAudioFormat::Float, 64},
        {"extensible 16-bit", {1, 2, 44100, 16, -1, 40, -1, false, true}, QAudioFormat::Int16, 40},
        {"a chunk before the data", {1, 1, 22050, 8, -1, 10, -1, true}, QAudioFormat::UInt8, 10},
        // A data chunk cut short keeps its whole frames.
        {"cut short", {1, 2, 44100, 16, -1, 400, 103}, QAudioFormat::Int16, 100},
    };
    for (const auto& c : cases)
    {
        const auto parsed = CSound::ParseWave(MakeWave(c.wave));
        ASSERT_TRUE(parsed.has_value()) << c.pszName;
        EXPECT_EQ(parsed->format.sampleFormat(), c.eFormat) << c.pszName;
        EXPECT_EQ(parsed->format.channelCount(), c.wave.nChannels) << c.pszName;
        EXPECT_EQ(parsed->format.sampleRate(), static_cast<int>(c.wave.nRate)) << c.pszName;
        EXPECT_EQ(parsed->samples.size(), c.nSampleBytes) << c.pszName;
    }
}

TEST(SoundImage, RefusesWhatItCannotPlay)
{
    const struct
    {
        const char* pszName;
        QByteArray image;
    } cases[] = {
        {"empty", QByteArray()},
        {"not RIFF", QByteArray("RIFX\x10\0\0\0WAVE", 12)},
        {"header only", MakeWave({}).left(12)},
        {"compressed (ADPCM)", MakeWave({2, 1, 22050, 4})},
        {"24-bit", MakeWave({1, 1, 22050, 24})},
        {"no channels", MakeWave({1, 0, 22050, 8, 1})},
        {"odd block alignment", MakeWave({1, 2, 22050, 16, 3})},
        {"no samples", MakeWave({1, 1, 22050, 8, -1, 0})},
        {"data cut inside the first frame", MakeWave({1, 2, 22050, 16, -1, 8, 3})},
        {"fmt chunk cut short", MakeWave({}).left(30)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(CSound::ParseWave(c.image).has_value()) << c.pszName;
}

TEST(SoundImage, WithoutAnAudioOutputNothingPlays)
{
    // The tests run with no sound server: playing says so instead of
    // pretending, and a file that does not exist fails the same way.
    EXPECT_FALSE(CSound::PlayImage(MakeWave({})));
    EXPECT_FALSE(CSound::IsPlaying());
    EXPECT_FALSE(CSound::PlayFile("/nonexistent/velmora-chime.wav"));
}

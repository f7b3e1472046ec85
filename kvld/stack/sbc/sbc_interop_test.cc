// Frames of this encoder against independent decoders: libsbc's sbcdec
// and sbcinfo, and FFmpeg's SBC decoder; and the quality of this
// encoder against libsbc's own at the same settings.
#include <gtest/gtest.h>
#include <sbc/sbc.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "stack/sbc/sbc_encoder.h"
#include "stack/sbc/sbc_test_decoder.h"
#include "stack/sbc/sbc_test_signal.h"

namespace {

namespace fs = std::filesystem;

// Encodes generated test signals and hands the resulting streams to decoders written elsewhere,
// then checks that the results agree. The first test runs a table of configurations: it encodes,
// decodes with the test decoder, writes the stream to a temporary directory, runs sbcdec, ffmpeg
// and sbcinfo on it as shell commands, and reads back what they wrote. The second test calls
// libsbc in process, encodes one signal with both encoders, decodes both streams with the same
// decoder and compares their signal-to-noise ratios. The command-line tools must be on the PATH
// for the first test to pass.
constexpr int32_t kHz[4] = {16000, 32000, 44100, 48000};

// Owns one directory for its lifetime. If it can't be created path_ stays empty, ok() is false and
// the destructor removes nothing.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "sbc_interop.XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer, and tmpl holds
    // the real name only after the call.
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload reports failure without a filesystem_error, which must not leave a
    // destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  bool ok() const { return !path_.empty(); }

 private:
  fs::path path_;
};

// Runs a command line built only from fixed words and paths of our own
// temporary directory; returns its exit status.
int run(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  // A command ended by a signal, or one that system() couldn't start, gives -1, so it can't pass
  // for success. A program the shell doesn't find gives 127.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string quoted(const fs::path& p) {
  std::ostringstream q;
  // Streaming the path itself would add double quotes of its own, hence string().
  q << '\'' << p.string() << '\'';
  return q.str();
}

// Joins the words of a command line.
template <typename... Words>
std::string command(const Words&... words) {
  // Words go in unescaped, so one may hold several arguments or a redirection such as 2>/dev/null;
  // paths must come through quoted() first.
  std::ostringstream cmd;
  ((cmd << words << ' '), ...);
  return cmd.str();
}

std::vector<uint8_t> read_file(const fs::path& p) {
  // A file that can't be opened reads as empty, which the callers then see as a wrong sample
  // count.
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::vector<uint8_t>& data) {
  // The stream closes on return, so the data is flushed before a decoder is started on the file.
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

std::vector<int16_t> samples_le(const std::vector<uint8_t>& b, size_t from = 0) {
  std::vector<int16_t> s;
  // The bytes join as an int of 0 to 65535 and the cast brings back the sign: 0x00, 0x80 gives
  // 0x8000, which is -32768. An odd last byte is dropped.
  for (size_t i = from; i + 1 < b.size(); i += 2) s.push_back(int16_t(b[i] | (b[i + 1] << 8)));
  return s;
}

// sbcdec writes Sun audio: a header whose second word is the data
// offset, then big-endian samples.
std::vector<int16_t> samples_au(const std::vector<uint8_t>& b) {
  std::vector<int16_t> s;
  // The fixed part of the header is six 32-bit words, 24 bytes; anything shorter or without the
  // magic gives no samples.
  if (b.size() < 24 || b[0] != '.' || b[1] != 's') return s;
  // The offset is big-endian too: bytes 0, 0, 0, 24 put the first sample right after the fixed
  // header. An offset past the end yields no samples.
  const size_t off = size_t(b[4]) << 24 | size_t(b[5]) << 16 | size_t(b[6]) << 8 | b[7];
  for (size_t i = off; i + 1 < b.size(); i += 2) s.push_back(int16_t((b[i] << 8) | b[i + 1]));
  return s;
}

// sbcinfo's "Name<tabs>value" lines.
std::map<std::string, std::string> sbcinfo_fields(const fs::path& p) {
  std::map<std::string, std::string> f;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // Names may be followed by several tabs to line up the values, so all of them are skipped:
    // "Subbands", two tabs and "8" store "8" under "Subbands". Lines without a tab or a value are
    // ignored.
    const size_t value = line.find_first_not_of('\t', tab);
    if (value != std::string::npos) f[line.substr(0, tab)] = line.substr(value);
  }
  return f;
}

// Power of the input over the power of the difference of two decodings.
double agreement_db(const std::vector<int16_t>& input, const std::vector<int16_t>& a,
                    const std::vector<int16_t>& b) {
  // Only the length common to a and b is compared, so callers check the sizes separately. The
  // input supplies just a power to scale by and needs no alignment with the decodings, but a and b
  // must line up sample for sample.
  double sig = 0, err = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const double e = double(a[i]) - b[i];
    err += e * e;
    if (i < input.size()) sig += double(input[i]) * input[i];
  }
  // Identical decodings would divide by zero; 200 dB stands for them and passes any threshold used
  // here.
  return err == 0 ? 200.0 : 10 * std::log10(sig / err);
}

// A configuration (its bit rate left 0) and the bitpool to run it at.
struct Config : sbc_test::Config {
  // The struct remains an aggregate, so a table row gives the base's fields in inner braces and
  // then this one.
  int bitpool;
};

// Initialises an encoder at the bit rate that gives the wanted bitpool.
bool init_for_bitpool(const Config& c, tSBC_ENCODER& rec) {
  sbc_test::Config base = c;
  base.kbps = sbc_test::rate_for_bitpool(base, c.bitpool);
  rec = sbc_test::make_encoder(base);
  // A rate of 0 counts as failure, and the encoder is then not initialised.
  return base.kbps != 0 && SBC_Encoder_Init(rec);
}

std::vector<uint8_t> encode(tSBC_ENCODER& rec, const std::vector<int16_t>& pcm) {
  return sbc_test::encode_all(rec, pcm, 4);
}

// Indexed by the encoder's mode and frequency values, and compared with sbcinfo's text, so both
// order and spelling matter.
const char* const kModeNames[4] = {"Mono", "Dual Channel", "Stereo", "Joint Stereo"};
const char* const kFreqNames[4] = {"16 kHz", "32 kHz", "44.1 kHz", "48 kHz"};

TEST(SbcInterop, IndependentDecodersAcceptEveryConfiguration) {
  const Config table[] = {
      // Every mode, subband count, block count, method and rate, bitpools
      // from 2 to each mode's limit (250 for stereo with 8 subbands).
      {{SBC_sf16000, SBC_MONO, 4, 4, SBC_LOUDNESS, 0}, 2},
      {{SBC_sf16000, SBC_MONO, 4, 16, SBC_SNR, 0}, 64},
      {{SBC_sf32000, SBC_MONO, 8, 8, SBC_LOUDNESS, 0}, 128},
      {{SBC_sf48000, SBC_MONO, 8, 12, SBC_SNR, 0}, 31},
      {{SBC_sf44100, SBC_DUAL, 4, 8, SBC_SNR, 0}, 2},
      {{SBC_sf48000, SBC_DUAL, 4, 12, SBC_LOUDNESS, 0}, 64},
      {{SBC_sf44100, SBC_DUAL, 8, 16, SBC_LOUDNESS, 0}, 47},
      {{SBC_sf16000, SBC_DUAL, 8, 4, SBC_SNR, 0}, 128},
      {{SBC_sf32000, SBC_STEREO, 4, 16, SBC_LOUDNESS, 0}, 2},
      {{SBC_sf44100, SBC_STEREO, 4, 4, SBC_SNR, 0}, 128},
      {{SBC_sf48000, SBC_STEREO, 8, 8, SBC_SNR, 0}, 90},
      {{SBC_sf16000, SBC_STEREO, 8, 12, SBC_LOUDNESS, 0}, 250},
      {{SBC_sf48000, SBC_JOINT_STEREO, 4, 4, SBC_LOUDNESS, 0}, 2},
      {{SBC_sf16000, SBC_JOINT_STEREO, 4, 8, SBC_SNR, 0}, 128},
      {{SBC_sf32000, SBC_JOINT_STEREO, 4, 12, SBC_LOUDNESS, 0}, 33},
      {{SBC_sf44100, SBC_JOINT_STEREO, 8, 16, SBC_LOUDNESS, 0}, 35},
      {{SBC_sf44100, SBC_JOINT_STEREO, 8, 16, SBC_SNR, 0}, 53},
      {{SBC_sf32000, SBC_JOINT_STEREO, 8, 4, SBC_SNR, 0}, 2},
      {{SBC_sf48000, SBC_JOINT_STEREO, 8, 8, SBC_LOUDNESS, 0}, 250},
      {{SBC_sf44100, SBC_JOINT_STEREO, 8, 12, SBC_SNR, 0}, 160},
  };
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  for (const Config& c : table) {
    SCOPED_TRACE(testing::Message() << "rate " << kHz[c.freq] << " mode " << c.mode
                                    << " subbands " << c.subbands << " blocks " << c.blocks
                                    << " alloc " << c.alloc << " bitpool " << c.bitpool);
    tSBC_ENCODER rec;
    ASSERT_TRUE(init_for_bitpool(c, rec));
    const int nch = rec.s16NumOfChannels;
    const std::vector<int16_t> pcm = sbc_test::tones_and_noise(size_t(kHz[c.freq] / 8), nch, kHz[c.freq]);
    const std::vector<uint8_t> stream = encode(rec, pcm);
    ASSERT_FALSE(stream.empty());
    // Read after encoding, because EncPacking sets u16PacketLength to the length it wrote. The
    // division relies on all frames of a stream being equally long.
    const size_t frames = stream.size() / rec.u16PacketLength;
    // Counts all channels: 16 blocks of 8 subbands in 2 channels make 256 samples a frame.
    const size_t samples = frames * size_t(c.blocks * c.subbands * nch);

    // Our own decoder checks every CRC and gives the reference decoding.
    sbc_test::TestDecoder dec;
    std::vector<int16_t> ours;
    ASSERT_TRUE(dec.decode_stream(stream, ours)) << dec.error();

    write_file(dir / "in.sbc", stream);
    ASSERT_EQ(run(command("sbcdec -f", quoted(dir / "sbcdec.au"), quoted(dir / "in.sbc"),
                          "2>/dev/null")), 0);
    const std::vector<int16_t> by_sbcdec = samples_au(read_file(dir / "sbcdec.au"));
    EXPECT_EQ(by_sbcdec.size(), samples);
    // Decoders may round differently, so samples needn't be equal: 45 dB lets the difference have
    // about 1/31600 of the input's power. A shift by even a few samples would show up as a large
    // difference.
    EXPECT_GT(agreement_db(pcm, ours, by_sbcdec), 45.0);

    // -y overwrites the output of the previous configuration, since file names are reused, and
    // -nostdin keeps ffmpeg off the test's own input. The s16le output has no header.
    ASSERT_EQ(run(command("ffmpeg -nostdin -v error -y -f sbc -i", quoted(dir / "in.sbc"),
                          "-f s16le -acodec pcm_s16le", quoted(dir / "ffmpeg.raw"))), 0);
    const std::vector<int16_t> by_ffmpeg = samples_le(read_file(dir / "ffmpeg.raw"));
    EXPECT_EQ(by_ffmpeg.size(), samples);
    EXPECT_GT(agreement_db(pcm, ours, by_ffmpeg), 45.0);

    ASSERT_EQ(run(command("sbcinfo", quoted(dir / "in.sbc"), ">", quoted(dir / "info.txt"))), 0);
    // Not const, as operator[] inserts: a field sbcinfo didn't print reads as an empty string and
    // fails its comparison.
    std::map<std::string, std::string> info = sbcinfo_fields(dir / "info.txt");
    EXPECT_EQ(info["Subbands"], std::to_string(c.subbands));
    EXPECT_EQ(info["Block length"], std::to_string(c.blocks));
    EXPECT_EQ(info["Sampling frequency"], kFreqNames[c.freq]);
    EXPECT_EQ(info["Channel mode"], kModeNames[c.mode]);
    EXPECT_EQ(info["Allocation method"], c.alloc == SBC_SNR ? "SNR" : "Loudness");
    EXPECT_EQ(info["Bitpool"], std::to_string(c.bitpool));
    EXPECT_EQ(info["Number of frames"], std::to_string(frames));
    EXPECT_EQ(info["Frame length"], std::to_string(rec.u16PacketLength) + " Bytes");
  }
}

// libsbc's encoder at the same settings, one frame per call.
std::vector<uint8_t> libsbc_encode(const Config& c, const std::vector<int16_t>& pcm) {
  sbc_t sbc;
  sbc_init(&sbc, 0);
  // Rate and mode pass through as numbers, which relies on both libraries numbering them alike;
  // subbands and allocation are mapped by name.
  sbc.frequency = uint8_t(c.freq);
  sbc.mode = uint8_t(c.mode);
  sbc.subbands = c.subbands == 8 ? SBC_SB_8 : SBC_SB_4;
  // libsbc takes a code here: 4, 8, 12 and 16 blocks become 0, 1, 2 and 3.
  sbc.blocks = uint8_t((c.blocks - 4) / 4);
  sbc.allocation = c.alloc == SBC_SNR ? SBC_AM_SNR : SBC_AM_LOUDNESS;
  sbc.bitpool = uint8_t(c.bitpool);
  // The samples are passed as raw memory, so this matches a little-endian host.
  sbc.endian = SBC_LE;
  const size_t code_size = sbc_get_codesize(&sbc);
  std::vector<uint8_t> stream;
  std::vector<uint8_t> frame(1024);
  // off and code_size count bytes, pcm.size() samples, hence the halving: a code size of 512 needs
  // 256 samples. A last block that is not full is left out.
  for (size_t off = 0; (off + code_size) / 2 <= pcm.size(); off += code_size) {
    ssize_t written = 0;
    if (sbc_encode(&sbc, reinterpret_cast<const uint8_t*>(pcm.data()) + off, code_size,
                   frame.data(), frame.size(), &written) <= 0)
      break;
    stream.insert(stream.end(), frame.begin(), frame.begin() + written);
  }
  sbc_finish(&sbc);
  return stream;
}

std::vector<int16_t> libsbc_decode(const std::vector<uint8_t>& stream) {
  sbc_t sbc;
  sbc_init(&sbc, 0);
  sbc.endian = SBC_LE;
  std::vector<int16_t> pcm;
  // Room for the largest frame: 2 channels, 16 blocks, 8 subbands. libsbc is given and returns
  // sizes in bytes, twice the sample count.
  std::vector<int16_t> block(2 * 16 * 8);
  size_t pos = 0;
  while (pos < stream.size()) {
    size_t written = 0;
    const ssize_t used = sbc_decode(&sbc, stream.data() + pos, stream.size() - pos,
                                    block.data(), block.size() * 2, &written);
    // An error or no progress ends the loop, which would otherwise never finish; what was decoded
    // so far is returned.
    if (used <= 0) break;
    pcm.insert(pcm.end(), block.begin(), block.begin() + ptrdiff_t(written / 2));
    pos += size_t(used);
  }
  sbc_finish(&sbc);
  return pcm;
}

TEST(SbcInterop, QualityMatchesLibsbc) {
  struct Case {
    Config c;
    double near_db;  // what libsbc measured on its own signal
  };
  const Case cases[] = {
      {{{SBC_sf44100, SBC_JOINT_STEREO, 8, 16, SBC_LOUDNESS, 0}, 35}, 27.6},
      {{{SBC_sf44100, SBC_JOINT_STEREO, 8, 16, SBC_LOUDNESS, 0}, 53}, 32.2},
      {{{SBC_sf44100, SBC_DUAL, 8, 16, SBC_LOUDNESS, 0}, 47}, 47.1},
  };
  const std::vector<int16_t> pcm = sbc_test::tones_and_noise(44100 * 4, 2, 44100);
  for (const Case& k : cases) {
    tSBC_ENCODER rec;
    ASSERT_TRUE(init_for_bitpool(k.c, rec));
    // Both streams go through the same decoder, so a difference in the ratios comes from the
    // encoders.
    const std::vector<int16_t> ours = libsbc_decode(encode(rec, pcm));
    const std::vector<int16_t> theirs = libsbc_decode(libsbc_encode(k.c, pcm));
    ASSERT_FALSE(ours.empty());
    ASSERT_FALSE(theirs.empty());
    const sbc_test::Snr snr_ours = sbc_test::aligned_snr(pcm, ours, 2, 200, 500);
    const sbc_test::Snr snr_theirs = sbc_test::aligned_snr(pcm, theirs, 2, 200, 500);
    std::printf("mode %d bitpool %d: kvld %.2f dB (delay %d), libsbc %.2f dB (delay %d),"
                " libsbc on the reference signal about %.1f dB\n",
                k.c.mode, k.c.bitpool, snr_ours.db, snr_ours.delay, snr_theirs.db,
                snr_theirs.delay, k.near_db);
    // One-sided: being better than libsbc always passes. With libsbc at 27.6 dB, 27.2 passes and
    // 27.0 fails. The bound is libsbc's result from this run; near_db is only printed.
    EXPECT_GE(snr_ours.db, snr_theirs.db - 0.5) << "bitpool " << k.c.bitpool;
  }
}

}  // namespace

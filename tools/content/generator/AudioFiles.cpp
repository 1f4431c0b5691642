/*
 * Turns stereo audio into interleaved integer samples and encodes those as the bytes of a WAV or
 * FLAC file. Quantising comes first, and its result carries the channel count, rate and bit depth
 * that both encoders read. The WAV path writes a header and the samples as they are. The FLAC path
 * cuts the audio into blocks, plans several ways to code each signal, writes the cheapest through
 * a bit writer, and puts a header with sizes and an MD5 digest in front. The encoders return byte
 * vectors and touch no disk; a separate function saves such a vector. No state is kept between
 * calls, so a dither seed is the only source of variation.
 */
#include "AudioFiles.h"

#include <array>
#include <cstdio>
#include <limits>

namespace FactoryContent
{
//==============================================================================
PcmAudio quantise (const Stereo& audio, int bitsPerSample, std::uint64_t ditherSeed, bool mono)
{
    // Mono output takes the left channel alone; it is not a mix of both sides.
    PcmAudio pcm;
    pcm.channels = mono ? 1 : 2;
    pcm.sampleRate = (int) audio.sampleRate;
    pcm.bitsPerSample = bitsPerSample;

    // The range is lopsided, as in two's complement: 16 bits give a full scale of 32767 and a
    // lowest value of -32768.
    const double full = (double) ((1 << (bitsPerSample - 1)) - 1);
    const double lowest = -full - 1.0;
    const bool dither = bitsPerSample < 24;
    // The generator lives for one call and serves both channels in turn, so the same seed, audio
    // and format give the same samples. Adding, dropping or reordering a draw changes the output
    // from that point on.
    Random random (ditherSeed);

    pcm.samples.reserve (audio.size() * (std::size_t) pcm.channels);

    for (std::size_t i = 0; i < audio.size(); ++i)
    {
        for (int c = 0; c < pcm.channels; ++c)
        {
            double v = (c == 0 ? audio.left[i] : audio.right[i]) * full;
            if (dither)
            {
                // Triangular dither. Two statements: the order of the draws is fixed.
                const double a = random.unit();
                const double b = random.unit();
                v += a - b;
            }
            // Rounds to the nearest integer, halves upwards, and clamps last because dither can
            // push a full-scale sample past the end: at 16 bits, 32767 plus 0.6 rounds to 32768
            // and is brought back to 32767.
            v = clampTo (std::floor (v + 0.5), lowest, full);
            pcm.samples.push_back ((std::int32_t) v);
        }
    }

    return pcm;
}

//==============================================================================
namespace
{
    // Low byte first, whatever the machine's own byte order: 0x1234 is stored as 34 12.
    void put16 (std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        out.push_back ((std::uint8_t) (v & 0xff));
        out.push_back ((std::uint8_t) ((v >> 8) & 0xff));
    }

    void put32 (std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        put16 (out, v & 0xffff);
        put16 (out, v >> 16);
    }

    // Reads exactly four characters, so the tag must have at least that many; this is why "fmt "
    // carries its space.
    void putTag (std::vector<std::uint8_t>& out, const char* tag)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back ((std::uint8_t) tag[i]);
    }

    /** The sample's bytes, little-endian, as WAV and the FLAC checksum store them. */
    void putSample (std::vector<std::uint8_t>& out, std::int32_t v, int bytes)
    {
        // Converting to unsigned first keeps the two's complement bits and makes the shifts well
        // defined: -2 in three bytes becomes FE FF FF.
        const auto u = (std::uint32_t) v;
        for (int b = 0; b < bytes; ++b)
            out.push_back ((std::uint8_t) ((u >> (8 * b)) & 0xff));
    }
}

// Writes the 44-byte header, then the samples in their stored order, which is already the channel
// interleaving that WAV expects. The bit depth must be a multiple of 8, since the division drops a
// remainder.
std::vector<std::uint8_t> encodeWav (const PcmAudio& audio)
{
    const int bytesPerSample = audio.bitsPerSample / 8;
    const auto dataBytes = (std::uint32_t) (audio.samples.size() * (std::size_t) bytesPerSample);
    std::vector<std::uint8_t> out;
    out.reserve (44 + dataBytes + 1);

    putTag (out, "RIFF");
    // This size leaves out the tag and the size field itself, but counts the padding byte. One
    // 24-bit mono sample has 3 data bytes and 1 of padding, so the field says 40 and the file is
    // 48 bytes long.
    put32 (out, 36 + dataBytes + (dataBytes & 1));
    putTag (out, "WAVE");
    putTag (out, "fmt ");
    put32 (out, 16);
    put16 (out, 1);   // integer PCM
    put16 (out, (std::uint32_t) audio.channels);
    put32 (out, (std::uint32_t) audio.sampleRate);
    put32 (out, (std::uint32_t) (audio.sampleRate * audio.channels * bytesPerSample));
    put16 (out, (std::uint32_t) (audio.channels * bytesPerSample));
    put16 (out, (std::uint32_t) audio.bitsPerSample);
    putTag (out, "data");
    // The data size excludes the padding, unlike the size at the top, so a reader does not take
    // the extra zero for audio.
    put32 (out, dataBytes);

    for (auto v : audio.samples)
        putSample (out, v, bytesPerSample);

    // RIFF chunks start on even offsets, so an odd data length gets one zero byte behind it.
    if ((dataBytes & 1) != 0)
        out.push_back (0);

    return out;
}

//==============================================================================
// MD5 (RFC 1321).
std::vector<std::uint8_t> md5 (const std::vector<std::uint8_t>& bytes)
{
    static constexpr std::array<std::uint32_t, 64> k {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
    };
    static constexpr std::array<int, 64> s {
        7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
        5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
    };

    std::uint32_t h0 = 0x67452301, h1 = 0xefcdab89, h2 = 0x98badcfe, h3 = 0x10325476;

    auto message = bytes;
    // The length is taken from the input, before padding, because the digest covers the original
    // number of bits.
    const std::uint64_t bitLength = (std::uint64_t) bytes.size() * 8;
    message.push_back (0x80);
    // Leaves exactly 8 bytes free in the last 64-byte chunk for the length. A 55-byte input needs
    // no zeros and fits one chunk; a 56-byte input has reached 57 with the marker, so it is padded
    // to 120 and takes two.
    while (message.size() % 64 != 56)
        message.push_back (0);
    for (int i = 0; i < 8; ++i)
        message.push_back ((std::uint8_t) (bitLength >> (8 * i)));

    for (std::size_t chunk = 0; chunk < message.size(); chunk += 64)
    {
        std::array<std::uint32_t, 16> m {};
        for (int i = 0; i < 16; ++i)
            m[(std::size_t) i] = (std::uint32_t) message[chunk + (std::size_t) i * 4]
                               | ((std::uint32_t) message[chunk + (std::size_t) i * 4 + 1] << 8)
                               | ((std::uint32_t) message[chunk + (std::size_t) i * 4 + 2] << 16)
                               | ((std::uint32_t) message[chunk + (std::size_t) i * 4 + 3] << 24);

        std::uint32_t a = h0, b = h1, c = h2, d = h3;

        for (std::uint32_t i = 0; i < 64; ++i)
        {
            // Each group of 16 steps has its own mixing function and its own order of visiting the
            // 16 message words, given by g. Step 17, for example, uses word (5 * 17 + 1) % 16 = 6.
            std::uint32_t f = 0, g = 0;
            if (i < 16)      { f = (b & c) | (~b & d); g = i; }
            else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
            else if (i < 48) { f = b ^ c ^ d;          g = (3 * i + 5) % 16; }
            else             { f = c ^ (b | ~d);       g = (7 * i) % 16; }

            // The four words move along one place per step. The old d is kept in t because it is
            // overwritten at once, yet becomes the new a.
            const std::uint32_t t = d;
            d = c;
            c = b;
            const std::uint32_t x = a + f + k[i] + m[g];
            // A left rotation; the shifts in the table lie between 4 and 23, so neither shift
            // reaches the word's width. The sums wrap at 32 bits, as MD5 requires.
            b = b + ((x << s[i]) | (x >> (32 - s[i])));
            a = t;
        }

        // Adds the chunk's result to the running state, so each chunk depends on those before it
        // and the chunks must be taken in order.
        h0 += a; h1 += b; h2 += c; h3 += d;
    }

    std::vector<std::uint8_t> digest;
    for (auto h : { h0, h1, h2, h3 })
        for (int i = 0; i < 4; ++i)
            digest.push_back ((std::uint8_t) (h >> (8 * i)));
    return digest;
}

//==============================================================================
// FLAC.
namespace
{
    // Packs values into bytes with the highest bit first, as FLAC stores them. Only complete bytes
    // reach the vector, so it may be read, or appended to directly, only when the position is on a
    // byte boundary.
    class BitWriter
    {
    public:
        void bits (std::uint64_t value, int count)
        {
            for (int i = count - 1; i >= 0; --i)
            {
                current = (std::uint8_t) ((current << 1) | ((value >> i) & 1u));
                if (++used == 8)
                    flush();
            }
        }

        // Keeps the low bits of the two's complement form: -3 in 5 bits is 11101. The value must
        // fit the count, or its upper bits are lost. A count of 64 is treated apart because a
        // shift by 64 is undefined.
        void signedBits (std::int64_t value, int count) { bits ((std::uint64_t) value & ((count >= 64) ? ~0ull : ((1ull << count) - 1)), count); }

        void unary (std::uint64_t zeros)
        {
            for (std::uint64_t i = 0; i < zeros; ++i)
                bits (0, 1);
            bits (1, 1);
        }

        // Pads with zeros until the last partial byte is flushed, which sets the count back to 0
        // and ends the loop. On a boundary it writes nothing.
        void alignToByte()
        {
            while (used != 0)
                bits (0, 1);
        }

        std::vector<std::uint8_t> bytes;

    private:
        void flush()
        {
            bytes.push_back (current);
            current = 0;
            used = 0;
        }

        std::uint8_t current = 0;
        int used = 0;
    };

    // Bitwise CRC with polynomial 0x07, starting from 0 and taking the highest bit first. The
    // single byte 0x01 gives 0x07: seven shifts bring its bit to the top, and the eighth drops it
    // and applies the polynomial.
    std::uint8_t crc8 (const std::uint8_t* data, std::size_t size)
    {
        std::uint8_t crc = 0;
        for (std::size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];
            for (int b = 0; b < 8; ++b)
                crc = (std::uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : (crc << 1));
        }
        return crc;
    }

    // The same scheme at 16 bits with polynomial 0x8005. Each byte enters at the top of the
    // register, which is why the result is later stored high byte first.
    std::uint16_t crc16 (const std::uint8_t* data, std::size_t size)
    {
        std::uint16_t crc = 0;
        for (std::size_t i = 0; i < size; ++i)
        {
            crc = (std::uint16_t) (crc ^ ((std::uint16_t) data[i] << 8));
            for (int b = 0; b < 8; ++b)
                crc = (std::uint16_t) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : (crc << 1));
        }
        return crc;
    }

    constexpr int blockSize = 4096;
    // At order 8 a full block splits into 256 partitions of 16 samples, which still leaves room
    // for the four warm-up samples of the highest predictor.
    constexpr int maxPartitionOrder = 8;

    // Maps signed to unsigned so that small magnitudes stay small: 0, -1, 1, -2 become 0, 1, 2, 3.
    // Adding 1 before negating keeps the most negative value from overflowing.
    std::uint64_t zigzag (std::int64_t v) { return v >= 0 ? (std::uint64_t) v << 1 : (((std::uint64_t) (-(v + 1))) << 1) | 1u; }

    /** The residual of the fixed predictor of the given order. */
    void fixedResidual (const std::vector<std::int64_t>& x, int order, std::vector<std::int64_t>& e)
    {
        const auto n = x.size();
        // The first entries, one per order, stay 0 as placeholders: those samples are stored raw.
        // Residuals thus keep the same index as their samples, and the loop never reads before the
        // block. The ramp 10, 13, 16, 19 leaves 3, 3, 3 at order 1 and 0, 0 at order 2.
        e.assign (n, 0);
        for (std::size_t i = (std::size_t) order; i < n; ++i)
        {
            switch (order)
            {
                case 0: e[i] = x[i]; break;
                case 1: e[i] = x[i] - x[i - 1]; break;
                case 2: e[i] = x[i] - 2 * x[i - 1] + x[i - 2]; break;
                case 3: e[i] = x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3]; break;
                default: e[i] = x[i] - 4 * x[i - 1] + 6 * x[i - 2] - 4 * x[i - 3] + x[i - 4]; break;
            }
        }
    }

    /** The Rice parameter for a partition from its mean, and the bits it takes. */
    int riceParameter (std::uint64_t sum, std::uint64_t count)
    {
        // Finds the smallest k for which count * 2^(k+1) reaches the sum. A sum of 1000 over 100
        // values gives 3, since 800 is too small and 1600 is enough. The limit is 30 because 31
        // marks an escape code in the 5-bit field.
        int k = 0;
        while (k < 30 && (count << (k + 1)) < sum)
            ++k;
        return k;
    }

    // Counts what the writer will emit per value: the quotient in zeros, one stop bit and k low
    // bits. It must stay in step with the writing loop, or the plans are compared on wrong sizes.
    std::uint64_t riceBits (const std::vector<std::int64_t>& e, std::size_t from, std::size_t to, int k)
    {
        std::uint64_t total = 0;
        for (std::size_t i = from; i < to; ++i)
            total += (zigzag (e[i]) >> k) + 1 + (std::uint64_t) k;
        return total;
    }

    // The cost starts at the largest value, so the first plan tried replaces it.
    struct ResidualPlan
    {
        int partitionOrder = 0;
        std::vector<int> parameters;
        std::uint64_t bits = ~0ull;
    };

    ResidualPlan planResidual (const std::vector<std::int64_t>& e, int predictorOrder)
    {
        ResidualPlan best;
        const auto n = e.size();

        for (int p = 0; p <= maxPartitionOrder; ++p)
        {
            const std::size_t partitions = (std::size_t) 1 << p;
            // Partitions must divide the block evenly, and the first must hold more than the
            // warm-up samples. Once either test fails, it fails for finer splits too, so the loop
            // can end. An odd block length allows a single partition only. Callers keep the order
            // below the length, so that one is always tried.
            if (n % partitions != 0 || n / partitions <= (std::size_t) predictorOrder)
                break;

            ResidualPlan plan;
            plan.partitionOrder = p;
            plan.bits = 2 + 4;
            const std::size_t size = n / partitions;

            for (std::size_t part = 0; part < partitions; ++part)
            {
                // The first partition is shorter by the warm-up samples, which carry no residual.
                const std::size_t from = part == 0 ? (std::size_t) predictorOrder : part * size;
                const std::size_t to = (part + 1) * size;
                std::uint64_t sum = 0;
                for (std::size_t i = from; i < to; ++i)
                    sum += zigzag (e[i]);
                int k = riceParameter (sum, to - from);

                // The estimate can be one off: take the cheaper neighbour.
                std::uint64_t bits = riceBits (e, from, to, k);
                if (k > 0)
                {
                    const auto lower = riceBits (e, from, to, k - 1);
                    if (lower < bits) { bits = lower; --k; }
                }
                // If the lower neighbour has just won, this tries the original k again, which
                // costs more and so cannot win.
                if (k < 30)
                {
                    const auto higher = riceBits (e, from, to, k + 1);
                    if (higher < bits) { bits = higher; ++k; }
                }

                plan.parameters.push_back (k);
                plan.bits += 5 + bits;
            }

            if (plan.bits < best.bits)
                best = plan;
        }

        return best;
    }

    // Holds the chosen coding of one signal with its residual, so that writing need not compute it
    // again. The residual fields are filled only for orders 0 to 4.
    struct Subframe
    {
        int order = -1;   // -1 verbatim, -2 constant
        ResidualPlan residual;
        std::vector<std::int64_t> e;
        std::uint64_t bits = ~0ull;
    };

    Subframe planSubframe (const std::vector<std::int64_t>& x, int bps)
    {
        Subframe best;
        const auto n = x.size();

        bool constant = true;
        for (std::size_t i = 1; i < n && constant; ++i)
            constant = x[i] == x[0];

        if (constant)
        {
            // One stored sample stands for the whole block. A block of length 1 also ends here, so
            // the code below sees at least two samples.
            best.order = -2;
            best.bits = 8 + (std::uint64_t) bps;
            return best;
        }

        best.order = -1;
        // Raw storage is the fallback and the price to beat: a predictor is taken only if it is
        // strictly smaller, so noise never grows beyond this.
        best.bits = 8 + (std::uint64_t) bps * n;

        std::vector<std::int64_t> e;
        for (int order = 0; order <= 4; ++order)
        {
            if ((std::size_t) order >= n)
                break;

            fixedResidual (x, order, e);

            // Residuals must fit in 32 bits.
            bool fits = true;
            for (auto v : e)
                fits = fits && v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
            if (! fits)
                continue;

            const auto plan = planResidual (e, order);
            // 8 header bits, the raw warm-up samples and the coded residual.
            const std::uint64_t bits = 8 + (std::uint64_t) order * (std::uint64_t) bps + plan.bits;
            if (bits < best.bits)
            {
                best.order = order;
                best.residual = plan;
                best.e = e;
                best.bits = bits;
            }
        }

        return best;
    }

    // Needs the same signal and bit width the plan was made with; a side signal therefore comes
    // with its extra bit.
    void writeSubframe (BitWriter& w, const Subframe& s, const std::vector<std::int64_t>& x, int bps)
    {
        if (s.order == -2)
        {
            w.bits (0, 1);
            w.bits (0, 6);
            w.bits (0, 1);
            w.signedBits (x[0], bps);
            return;
        }

        if (s.order == -1)
        {
            w.bits (0, 1);
            w.bits (1, 6);
            w.bits (0, 1);
            for (auto v : x)
                w.signedBits (v, bps);
            return;
        }

        w.bits (0, 1);
        // Types 8 to 12 stand for the fixed predictors of order 0 to 4.
        w.bits ((std::uint64_t) (8 | s.order), 6);
        w.bits (0, 1);
        for (int i = 0; i < s.order; ++i)
            w.signedBits (x[(std::size_t) i], bps);

        w.bits (1, 2);   // Rice coding with 5-bit parameters
        w.bits ((std::uint64_t) s.residual.partitionOrder, 4);

        const std::size_t partitions = (std::size_t) 1 << s.residual.partitionOrder;
        const std::size_t size = x.size() / partitions;
        for (std::size_t part = 0; part < partitions; ++part)
        {
            const int k = s.residual.parameters[part];
            w.bits ((std::uint64_t) k, 5);
            const std::size_t from = part == 0 ? (std::size_t) s.order : part * size;
            for (std::size_t i = from; i < (part + 1) * size; ++i)
            {
                // With k = 2, a residual of -5 maps to 9: quotient 2 is written as 001 and
                // remainder 1 as 01, five bits in all.
                const auto u = zigzag (s.e[i]);
                w.unary (u >> k);
                if (k > 0)
                    w.bits (u & ((1ull << k) - 1), k);
            }
        }
    }

    int sampleRateCode (int rate)
    {
        switch (rate)
        {
            case 44100: return 9;
            case 48000: return 10;
            case 96000: return 11;
            default:    return 0;   // taken from the stream information
        }
    }

    int sampleSizeCode (int bits) { return bits == 16 ? 4 : (bits == 24 ? 6 : (bits == 8 ? 1 : 0)); }

    void putUtf8Number (BitWriter& w, std::uint64_t v)
    {
        if (v < 0x80)
        {
            w.bits (v, 8);
            return;
        }

        // Finds how many continuation bytes of 6 bits are needed. Frame 300 takes one: the lead
        // byte is 0xC0 with 4 added, the second 0x80 with 44 added, giving C4 AC.
        int extra = 1;
        while (extra < 6 && v >= (1ull << (6 + 5 * extra)))
            ++extra;

        const std::uint64_t lead = (0xffull << (7 - extra)) & 0xff;
        w.bits (lead | (v >> (6 * extra)), 8);
        for (int i = extra - 1; i >= 0; --i)
            w.bits (0x80 | ((v >> (6 * i)) & 0x3f), 8);
    }
}

std::vector<std::uint8_t> encodeFlac (const PcmAudio& audio)
{
    const int bps = audio.bitsPerSample;
    const int channels = audio.channels;
    const auto totalFrames = audio.frames();

    std::vector<std::uint8_t> frames;
    std::uint32_t minFrameBytes = ~0u, maxFrameBytes = 0;

    std::vector<std::int64_t> left, right, mid, side;

    // The header counts blocks, not samples, because the block size is fixed; only the last block
    // can be shorter. Empty audio skips the loop.
    for (std::size_t start = 0, frameNumber = 0; start < totalFrames; start += blockSize, ++frameNumber)
    {
        const std::size_t n = std::min<std::size_t> (blockSize, totalFrames - start);

        left.resize (n);
        right.resize (n);
        for (std::size_t i = 0; i < n; ++i)
        {
            left[i] = audio.samples[(start + i) * (std::size_t) channels];
            right[i] = channels > 1 ? audio.samples[(start + i) * (std::size_t) channels + 1] : 0;
        }

        int assignment = channels - 1;   // independent channels
        Subframe first, second;
        std::vector<std::int64_t>* firstSignal = &left;
        std::vector<std::int64_t>* secondSignal = &right;
        int firstBits = bps, secondBits = bps;

        if (channels == 1)
        {
            first = planSubframe (left, bps);
        }
        else
        {
            mid.resize (n);
            side.resize (n);
            for (std::size_t i = 0; i < n; ++i)
            {
                // The difference needs one more bit: at 16 bits it can reach 65535. The halved sum
                // loses its lowest bit, but the difference has the same parity and gives it back.
                // For 5 and 2, side is 3 and mid is 3; a decoder rebuilds the sum as 2 * 3 + 1 =
                // 7.
                side[i] = left[i] - right[i];
                mid[i] = (left[i] + right[i]) >> 1;
            }

            const auto l = planSubframe (left, bps);
            const auto r = planSubframe (right, bps);
            const auto m = planSubframe (mid, bps);
            const auto s = planSubframe (side, bps + 1);

            // Four stereo layouts compete by total size: left and right, left and side, side and
            // right, mid and side. On a tie the earlier one stays.
            const std::uint64_t costs[4] { l.bits + r.bits, l.bits + s.bits, s.bits + r.bits, m.bits + s.bits };
            int choice = 0;
            for (int c = 1; c < 4; ++c)
                if (costs[c] < costs[choice])
                    choice = c;

            // The layout code, the plans, the signals and their widths must change together, since
            // the writer trusts them to match. The side signal always takes the extra bit, in
            // whichever place it stands.
            switch (choice)
            {
                case 0: assignment = 1;  first = l; second = r; break;
                case 1: assignment = 8;  first = l; second = s; secondSignal = &side; secondBits = bps + 1; break;
                case 2: assignment = 9;  first = s; second = r; firstSignal = &side; firstBits = bps + 1; break;
                default: assignment = 10; first = m; second = s; firstSignal = &mid; secondSignal = &side; secondBits = bps + 1; break;
            }
        }

        BitWriter w;
        w.bits (0x3ffe, 14);   // frame sync
        w.bits (0, 1);
        w.bits (0, 1);         // fixed block size
        const bool fullBlock = n == (std::size_t) blockSize;
        // Code 12 means 4096 samples; code 7 announces a 16-bit length, less one, at the end of
        // this header.
        w.bits (fullBlock ? 12u : 7u, 4);
        w.bits ((std::uint64_t) sampleRateCode (audio.sampleRate), 4);
        w.bits ((std::uint64_t) assignment, 4);
        w.bits ((std::uint64_t) sampleSizeCode (bps), 3);
        w.bits (0, 1);
        putUtf8Number (w, frameNumber);
        if (! fullBlock)
            w.bits (n - 1, 16);
        // The fields before this fill whole bytes, so the checksum sees the complete header and
        // can be appended directly.
        w.bytes.push_back (crc8 (w.bytes.data(), w.bytes.size()));

        writeSubframe (w, first, *firstSignal, firstBits);
        if (channels > 1)
            writeSubframe (w, second, *secondSignal, secondBits);

        w.alignToByte();
        // Covers the whole frame, header checksum included, so the padding must come first.
        const auto crc = crc16 (w.bytes.data(), w.bytes.size());
        w.bytes.push_back ((std::uint8_t) (crc >> 8));
        w.bytes.push_back ((std::uint8_t) (crc & 0xff));

        const auto size = (std::uint32_t) w.bytes.size();
        minFrameBytes = std::min (minFrameBytes, size);
        maxFrameBytes = std::max (maxFrameBytes, size);
        frames.insert (frames.end(), w.bytes.begin(), w.bytes.end());
    }

    // The checksum of the decoded samples, little-endian, interleaved.
    std::vector<std::uint8_t> raw;
    raw.reserve (audio.samples.size() * (std::size_t) (bps / 8));
    for (auto v : audio.samples)
        putSample (raw, v, bps / 8);
    const auto digest = md5 (raw);

    // Built after the frames because it records their smallest and largest size, although it
    // precedes them in the file.
    BitWriter header;
    for (const char c : std::string ("fLaC"))
        header.bits ((std::uint8_t) c, 8);
    header.bits (1, 1);      // last metadata block
    header.bits (0, 7);      // stream information
    // The length in bytes of what follows in this block: 10 for block and frame sizes, 8 for the
    // format and sample count, 16 for the digest.
    header.bits (34, 24);
    header.bits (blockSize, 16);
    header.bits (blockSize, 16);
    // With no frames the starting value is still there; 0 is written instead, which FLAC reads as
    // unknown.
    header.bits (minFrameBytes == ~0u ? 0 : minFrameBytes, 24);
    header.bits (maxFrameBytes, 24);
    header.bits ((std::uint64_t) audio.sampleRate, 20);
    header.bits ((std::uint64_t) (channels - 1), 3);
    header.bits ((std::uint64_t) (bps - 1), 5);
    header.bits (totalFrames, 36);
    for (auto b : digest)
        header.bits (b, 8);

    auto out = header.bytes;
    out.insert (out.end(), frames.begin(), frames.end());
    return out;
}

//==============================================================================
bool writeFile (const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Opening this way empties an existing file, and a failed write leaves what was written so
    // far.
    std::FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the condition so that it also runs after a short write. Its result
    // counts because buffered bytes may only reach the disk here.
    return std::fclose (f) == 0 && ok;
}
} // namespace FactoryContent

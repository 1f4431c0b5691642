/*
 * Draws pictures in code with the software renderer: a woven wordmark banner, a moth with open or
 * folded wings, and dark cards with diagrams for the manual. The banner turns letters given as
 * centre lines into pixel polylines, then shifts and resamples them to lay coloured threads and
 * stitches along them. The moth is painted from the back to the front and then has its alpha
 * reworked by lightness. The diagrams share a card background, a labelled box and an arrow, placed
 * by fixed coordinates. Figures are looked up by name, and random details use fixed seeds, so
 * repeated calls draw the same shapes.
 */
#include "Artwork.h"

#include <cmath>
#include <vector>

namespace KelmoraArtwork
{
namespace
{
    using Points = std::vector<juce::Point<float>>;

    /** A letter as centre lines, in units of the cap height (y down). */
    struct Glyph
    {
        // The advance used to place the next letter, not a bound on the strokes: the foot of the L
        // runs to 0.7 with a width of 0.68.
        float width = 1.0f;
        std::vector<Points> strokes;
    };

    Points arc (float cx, float cy, float rx, float ry, float fromDegrees, float toDegrees, int steps = 48)
    {
        // Angles start at the top and run clockwise on screen, because y points down and the
        // cosine is subtracted: 0 degrees is the top, 90 the right, 180 the bottom. Both ends are
        // included, so 48 steps give 49 points, and a full turn ends on its starting point, which
        // offset recognises as a closed line.
        Points p;
        for (int i = 0; i <= steps; ++i)
        {
            const auto a = juce::degreesToRadians (fromDegrees + (toDegrees - fromDegrees) * (float) i / (float) steps);
            p.push_back ({ cx + rx * std::sin (a), cy - ry * std::cos (a) });
        }
        return p;
    }

    Points line (std::initializer_list<juce::Point<float>> points) { return Points (points); }

    Points join (Points a, const Points& b)
    {
        // The first point of b is dropped when a already has points, since it is expected to
        // repeat the last point of a. Kept, it would make a segment of no length, which has no
        // direction for offset to use. b must hold at least one point in that case.
        a.insert (a.end(), b.begin() + (a.empty() ? 0 : 1), b.end());
        return a;
    }

    std::vector<Glyph> wordmark()
    {
        // The letters are in reading order, and banner relies on the last one being the A with its
        // legs as the first of two strokes, because the loose thread is attached there. Strokes
        // that should bend without a break, such as the bowl of the R, have to be one polyline, so
        // that the threads are mitred round the corners.
        std::vector<Glyph> g;
        // K
        g.push_back ({ 0.86f, { line ({ { 0.0f, 0.0f }, { 0.0f, 1.0f } }),
                                 line ({ { 0.84f, 0.0f }, { 0.06f, 0.6f } }),
                                 line ({ { 0.3f, 0.42f }, { 0.86f, 1.0f } }) } });
        // E
        g.push_back ({ 0.72f, { line ({ { 0.72f, 0.0f }, { 0.0f, 0.0f }, { 0.0f, 1.0f }, { 0.74f, 1.0f } }),
                                 line ({ { 0.0f, 0.5f }, { 0.58f, 0.5f } }) } });
        // L
        g.push_back ({ 0.68f, { line ({ { 0.0f, 0.0f }, { 0.0f, 1.0f }, { 0.7f, 1.0f } }) } });
        // M
        g.push_back ({ 1.06f, { line ({ { 0.0f, 1.0f }, { 0.0f, 0.0f }, { 0.53f, 0.64f }, { 1.06f, 0.0f }, { 1.06f, 1.0f } }) } });
        // O
        g.push_back ({ 1.0f, { arc (0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 360.0f, 96) } });
        // R
        g.push_back ({ 0.8f, { join (join (line ({ { 0.0f, 1.0f }, { 0.0f, 0.0f }, { 0.46f, 0.0f } }),
                                            arc (0.46f, 0.28f, 0.28f, 0.28f, 0.0f, 180.0f, 32)),
                                      line ({ { 0.46f, 0.56f }, { 0.0f, 0.56f } })),
                                line ({ { 0.38f, 0.56f }, { 0.82f, 1.0f } }) } });
        // A
        g.push_back ({ 0.96f, { line ({ { 0.0f, 1.0f }, { 0.48f, 0.0f }, { 0.96f, 1.0f } }),
                                 line ({ { 0.2f, 0.64f }, { 0.76f, 0.64f } }) } });
        return g;
    }

    /** The polyline moved sideways by d (mitred corners). */
    Points offset (const Points& p, float d)
    {
        Points out;
        const auto n = p.size();
        if (n < 2)
            return p;

        // A closed line repeats its first point at the end. Its two end points then take the
        // neighbours from across the seam, so the threads of the O meet without a step. The
        // tolerance is in the units of the input, which are pixels when banner calls this.
        const bool closed = p.front().getDistanceFrom (p.back()) < 1.0e-3f;

        auto normal = [] (juce::Point<float> a, juce::Point<float> b)
        {
            const auto t = b - a;
            // The lower limit avoids a division by zero when two points coincide; the normal is
            // then zero. For a line running to the right the normal points down the screen, so a
            // positive d moves the line to the right of its direction of travel.
            const auto len = std::max (1.0e-6f, std::hypot (t.x, t.y));
            return juce::Point<float> (-t.y / len, t.x / len);
        };

        for (size_t i = 0; i < n; ++i)
        {
            juce::Point<float> nPrev, nNext;
            const bool hasPrev = i > 0 || closed;
            const bool hasNext = i + 1 < n || closed;
            // On a closed line p[n - 1] is the same point as p[0], so the neighbour before the
            // start is p[n - 2], and the one after the end is p[1].
            if (hasPrev)
                nPrev = normal (i > 0 ? p[i - 1] : p[n - 2], p[i]);
            if (hasNext)
                nNext = normal (p[i], i + 1 < n ? p[i + 1] : p[1]);
            // An open end has one segment, whose normal serves for both sides, so the end moves
            // straight sideways by d.
            if (! hasPrev) nPrev = nNext;
            if (! hasNext) nNext = nPrev;

            auto m = nPrev + nNext;
            const auto len = std::hypot (m.x, m.y);
            // When the line doubles straight back the two normals cancel and leave no bisector, so
            // the normal of the outgoing segment is used instead.
            m = len > 1.0e-6f ? m / len : nNext;
            // The corner point must move further than d for both edges to stay d away: at a right
            // angle the cosine is 0.707, so d = 13.2 moves it 18.7. The floor of 0.35 limits this
            // to about 2.9 times d, which keeps sharp corners from growing long spikes. The upper
            // corners of the M, at about 0.339, are just sharp enough to be held by it.
            const auto cosHalf = std::max (0.35f, m.x * nNext.x + m.y * nNext.y);
            out.push_back (p[i] + m * (d / cosHalf));
        }
        return out;
    }

    juce::Path pathOf (const Points& p)
    {
        // Needs at least one point, as front is read without a check. The path is left open even
        // for the O, whose last point already lies on its first.
        juce::Path path;
        path.startNewSubPath (p.front());
        for (size_t i = 1; i < p.size(); ++i)
            path.lineTo (p[i]);
        return path;
    }

    /** Points every `spacing` pixels along the polyline, with their direction. */
    struct Sample { juce::Point<float> at, direction; float distance; };

    std::vector<Sample> resample (const Points& p, float spacing)
    {
        // travelled is the length of the finished segments and next the distance of the coming
        // sample. next carries over from one segment to the next, so the spacing runs on round
        // corners. With segments of 25 and 10 and a spacing of 10, samples fall at 0, 10, 20 and
        // 30, the last one 5 into the second segment. A remainder shorter than the spacing gets no
        // sample. The spacing must be above zero or the inner loop would not end.
        std::vector<Sample> out;
        float travelled = 0.0f, next = 0.0f;
        for (size_t i = 1; i < p.size(); ++i)
        {
            const auto a = p[i - 1], b = p[i];
            const auto len = a.getDistanceFrom (b);
            // Skipped because the direction below divides by the length.
            if (len <= 0.0f)
                continue;
            const auto dir = (b - a) / len;
            while (next <= travelled + len)
            {
                out.push_back ({ a + dir * (next - travelled), dir, next });
                next += spacing;
            }
            travelled += len;
        }
        return out;
    }

    juce::Colour threadColour (float x01, float shade)
    {
        // x01 is the position across the word, from cyan at 0 through violet at 0.5 to magenta at
        // 1, and callers keep it in that range. shade mixes the result towards white when positive
        // and towards a dark navy when negative, so -0.25 is a quarter of the way to the navy.
        const juce::Colour cyan (0xff57d8ff), violet (0xff9a7dff), magenta (0xffff55db);
        const auto base = x01 < 0.5f ? cyan.interpolatedWith (violet, x01 * 2.0f)
                                     : violet.interpolatedWith (magenta, (x01 - 0.5f) * 2.0f);
        return shade >= 0.0f ? base.interpolatedWith (juce::Colours::white, shade) : base.interpolatedWith (juce::Colour (0xff0b1030), -shade);
    }

    void blur (juce::Image& image, float radius)
    {
        // The kernel reaches two radii to either side and has an odd size, so that it has a centre
        // pixel: a radius of 14 gives 28 * 2 + 1 = 57.
        juce::ImageConvolutionKernel kernel ((int) std::ceil (radius * 2.0f) * 2 + 1);
        kernel.createGaussianBlur (radius);
        kernel.applyToImage (image, image, image.getBounds());
    }
} // namespace

//==============================================================================
juce::Image banner()
{
    // The layers go on from back to front: waveform, glow, letters, loose thread. Their order
    // matters, as each one covers part of those before it. Pixels that nothing touches stay
    // transparent.
    constexpr int W = 1584, H = 458;
    juce::Image out (juce::Image::ARGB, W, H, true, juce::SoftwareImageType());

    const float cap = 150.0f, gap = 0.27f * cap, strokeGap = 6.6f;
    auto glyphs = wordmark();
    float total = 0.0f;
    for (const auto& g : glyphs)
        total += g.width * cap;
    // Gaps lie between letters, so there is one fewer than there are letters. The widths add up to
    // 6.08 caps or 912 pixels, and six gaps of 40.5 bring the total to 1155. That puts left at
    // 214.5 - 14 = 200.5.
    total += gap * (float) (glyphs.size() - 1);
    const float left = (W - total) * 0.5f - 14.0f, top = (H - cap) * 0.5f - 6.0f;

    // Every stroke of every letter, in pixels.
    std::vector<Points> strokes;
    float x = left;
    for (const auto& g : glyphs)
    {
        for (const auto& s : g.strokes)
        {
            // From here on the strokes are in pixels, which is what the thread spacing, the sample
            // steps and the closed line test in offset work with. The list keeps the letter order.
            Points p;
            for (auto q : s)
                p.push_back ({ x + q.x * cap, top + q.y * cap });
            strokes.push_back (p);
        }
        x += g.width * cap + gap;
    }

    // The waveform behind the letters: a sample as a waveform display draws it.
    {
        juce::Graphics g (out);
        // The fixed seed gives the same waveform on every run, so the picture does not change
        // between builds.
        juce::Random random (0x4b454c);
        const float mid = top + cap * 0.5f;
        for (int px = 60; px < W - 60; px += 3)
        {
            const float t = (float) (px - 60) / (float) (W - 120);
            // The loop stops short of the right margin, so t stays below 1 and the sine is not
            // negative, which the power of 0.6 needs. The second factor lies between 0.1 and 1 and
            // breaks the outline into swells. The half height a is therefore at most 0.75 * 150 =
            // 112.5 pixels.
            const float envelope = std::pow (std::sin (juce::MathConstants<float>::pi * t), 0.6f)
                                 * (0.55f + 0.45f * std::sin (t * 23.0f) * std::sin (t * 7.3f + 1.0f));
            const float a = cap * 0.75f * envelope * (0.55f + 0.45f * random.nextFloat());
            g.setColour (threadColour (t, -0.1f).withAlpha (0.2f + 0.12f * envelope));
            g.fillRect (juce::Rectangle<float> ((float) px, mid - a, 1.4f, 2.0f * a));
        }
    }

    // A soft glow under the letters.
    {
        // The glow has an image of its own, because blurring out directly would smear the waveform
        // already drawn there.
        juce::Image glow (juce::Image::ARGB, W, H, true, juce::SoftwareImageType());
        {
            juce::Graphics g (glow);
            for (const auto& s : strokes)
            {
                // One colour per stroke, taken at its first point. The blur is wide enough to hide
                // the steps between strokes, whereas the threads further down are coloured piece
                // by piece.
                const float t = (s.front().x - left) / total;
                g.setColour (threadColour (t, 0.0f).withAlpha (0.55f));
                g.strokePath (pathOf (s), juce::PathStrokeType (5.2f * strokeGap, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }
        blur (glow, 14.0f);
        juce::Graphics g (out);
        g.drawImageAt (glow, 0, 0);
    }

    juce::Graphics g (out);

    // The letters: five threads side by side, each twisted like yarn, with a
    // weft stitch across them every few pixels.
    const float threadWidth = 4.9f;
    for (const auto& s : strokes)
    {
        // A dark bed first, so the threads read against any background.
        g.setColour (juce::Colour (0xff070a18).withAlpha (0.9f));
        // The bed is 5 * 6.6 + 3 = 36 pixels wide. The outermost threads have their centres 13.2
        // from the middle and are 4.9 wide, so they reach 15.65, and about 2.3 pixels of bed show
        // on either side. Threads are spaced 6.6 apart, which leaves a dark line of 1.7 between
        // neighbours.
        g.strokePath (pathOf (s), juce::PathStrokeType (5.0f * strokeGap + 3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        for (int k = -2; k <= 2; ++k)
        {
            // The five threads lie at -13.2, -6.6, 0, 6.6 and 13.2 pixels from the centre line.
            const auto thread = offset (s, (float) k * strokeGap);
            const auto samples = resample (thread, 2.0f);
            // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an
            // empty list.
            for (size_t i = 0; i + 1 < samples.size(); ++i)
            {
                const auto& a = samples[i];
                // The limit is needed because outer threads pass the ends of the word. The
                // outermost one on the stem of the K lies 13.2 pixels left of left, which would
                // give about -0.011.
                const float t = juce::jlimit (0.0f, 1.0f, (a.at.x - left) / total);
                // Twist: a highlight that runs along each thread.
                const float twist = 0.5f + 0.5f * std::sin (a.distance * 0.55f + (float) k * 1.3f);
                // Squaring twist narrows the highlights and widens the dark parts between them.
                // shade runs from -0.25 to 0.5, and one turn takes 2 pi / 0.55, about 11.4 pixels.
                // The k * 1.3 term above shifts the phase, so that neighbouring threads do not
                // light up in step.
                const float shade = -0.25f + 0.75f * twist * twist;
                g.setColour (threadColour (t, shade));
                g.drawLine (juce::Line<float> (a.at, samples[i + 1].at), threadWidth);
            }
        }

        // Weft: short stitches across the five threads, alternately bright and dark.
        const auto centre = resample (s, 10.0f);
        // Starts at 1 so that no stitch sits right on the end of a stroke.
        for (size_t i = 1; i < centre.size(); ++i)
        {
            const auto& c = centre[i];
            const juce::Point<float> across (-c.direction.y, c.direction.x);
            const float t = juce::jlimit (0.0f, 1.0f, (c.at.x - left) / total);
            const bool over = (i % 2) == 0;
            for (int k = -2; k <= 2; ++k)
            {
                // Even rows stitch the threads -2, 0 and 2, odd rows -1 and 1, which gives the
                // staggered look of a weave. A stitch is a dash 4 pixels long that lies along the
                // stroke, centred on its thread.
                if (((k + 2) % 2 == 0) != over)
                    continue;
                const auto p = c.at + across * ((float) k * strokeGap);
                g.setColour (threadColour (t, 0.55f).withAlpha (0.9f));
                g.drawLine (juce::Line<float> (p - c.direction * 2.0f, p + c.direction * 2.0f), 1.6f);
            }
        }
    }

    // The loose thread: one strand leaves the foot of the A and curls away.
    {
        // The A is the last letter and has two strokes, the legs and then the crossbar, so the
        // last but one is its legs, and their final point is the right foot. Adding a letter or a
        // stroke after them in wordmark would move the loose thread elsewhere.
        const auto& lastLeg = strokes[strokes.size() - 2];
        const auto start = lastLeg.back() + juce::Point<float> (0.0f, 2.0f);
        juce::Path loose;
        loose.startNewSubPath (start);
        loose.cubicTo (start + juce::Point<float> (30.0f, 26.0f), start + juce::Point<float> (52.0f, -30.0f),
                       start + juce::Point<float> (84.0f, 8.0f));
        loose.cubicTo (start + juce::Point<float> (102.0f, 32.0f), start + juce::Point<float> (124.0f, 15.0f), start + juce::Point<float> (140.0f, 26.0f));
        g.setColour (threadColour (1.0f, 0.3f).withAlpha (0.9f));
        g.strokePath (loose, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    return out;
}

//==============================================================================
namespace
{
    // The moth is laid out on a 128 by 128 canvas with its middle at x = 64. Shapes are given for
    // the left side and reflected for the right.
    const juce::Colour mothWing (0xffbcae94), mothDark (0xff6a5c48), mothBody (0xff8e7d64), mothLight (0xffe4dac4);

    /** A wing shape mirrored to the right side when mirrored is set. */
    juce::Path mirroredPath (const juce::Path& p, bool mirrored)
    {
        auto q = p;
        // Scaling x by -1 about x = 64 maps x to 128 - x, so a wing tip at 5 lands at 123.
        if (mirrored)
            q.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, 64.0f, 0.0f));
        return q;
    }

    /** Feathered antenna from the head outwards. */
    void drawAntenna (juce::Graphics& g, juce::Point<float> from, juce::Point<float> control, juce::Point<float> to, bool mirrored)
    {
        // Points are worked out on the left side and reflected at the moment of drawing, which
        // makes the two antennae exact mirror images, barbs included. It is the same reflection as
        // in mirroredPath.
        auto m = [mirrored] (juce::Point<float> p) { return mirrored ? juce::Point<float> (128.0f - p.x, p.y) : p; };
        juce::Path shaft;
        shaft.startNewSubPath (m (from));
        shaft.quadraticTo (m (control), m (to));
        g.setColour (mothDark);
        g.strokePath (shaft, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // Small barbs along the shaft, shorter towards the tip.
        for (int i = 2; i < 15; ++i)
        {
            const float t = (float) i / 15.0f;
            // a is the point of the shaft's quadratic curve at t and d the curve's derivative
            // there, which gives the direction. Both use the unreflected control points, so they
            // match the path above once m is applied.
            const auto a = from * ((1 - t) * (1 - t)) + control * (2 * (1 - t) * t) + to * (t * t);
            const auto d = (control - from) * (2 * (1 - t)) + (to - control) * (2 * t);
            const auto len = std::max (0.001f, std::hypot (d.x, d.y));
            const juce::Point<float> n (-d.y / len, d.x / len);
            // Shrinks from about 2.9 near the head to about 0.8 at the last barb. The 1.2 added
            // along d tilts the barbs towards the tip.
            const float barb = 2.6f * (1.0f - t) + 0.6f;
            g.setColour (mothDark.withAlpha (0.75f));
            g.drawLine (juce::Line<float> (m (a), m (a + n * barb + d / len * 1.2f)), 0.7f);
            g.drawLine (juce::Line<float> (m (a), m (a - n * barb + d / len * 1.2f)), 0.7f);
        }
    }

    void drawBody (juce::Graphics& g, bool rest)
    {
        // Abdomen, thorax, head.
        if (! rest)
        {
            juce::Path abdomen;
            abdomen.startNewSubPath (64.0f, 50.0f);
            abdomen.cubicTo (71.5f, 54.0f, 70.0f, 84.0f, 64.0f, 96.0f);
            abdomen.cubicTo (58.0f, 84.0f, 56.5f, 54.0f, 64.0f, 50.0f);
            g.setGradientFill (juce::ColourGradient (mothBody, 64.0f, 50.0f, mothDark, 64.0f, 96.0f, false));
            g.fillPath (abdomen);
            g.setColour (mothDark.withAlpha (0.8f));
            for (int i = 0; i < 6; ++i)
            {
                const float y = 58.0f + 6.0f * (float) i;
                // The rings narrow with the taper of the abdomen, from a half width of 5.6 at y =
                // 58 to 1.85 at y = 88.
                const float half = 5.6f - 0.75f * (float) i;
                g.drawLine (64.0f - half, y, 64.0f + half, y + 0.6f, 0.8f);
            }
        }

        g.setGradientFill (juce::ColourGradient (mothLight, 64.0f, 34.0f, mothBody, 64.0f, 54.0f, false));
        g.fillEllipse (56.5f, 32.0f, 15.0f, 21.0f);
        g.setColour (mothBody);
        g.fillEllipse (58.5f, 24.0f, 11.0f, 10.0f);
        g.setColour (mothDark);
        g.fillEllipse (58.3f, 26.5f, 3.2f, 3.6f);
        g.fillEllipse (66.5f, 26.5f, 3.2f, 3.6f);
    }

    void drawOpenWings (juce::Graphics& g)
    {
        for (const bool mirrored : { false, true })
        {
            // Hind wing under the fore wing.
            juce::Path hind;
            hind.startNewSubPath (60.0f, 48.0f);
            hind.cubicTo (46.0f, 48.0f, 16.0f, 56.0f, 17.0f, 74.0f);
            hind.cubicTo (18.0f, 90.0f, 40.0f, 96.0f, 52.0f, 86.0f);
            hind.cubicTo (58.0f, 80.0f, 61.0f, 66.0f, 60.0f, 48.0f);
            hind = mirroredPath (hind, mirrored);
            // The gradient is radial, from near the body to the wing's edge. Its outer point has
            // to be reflected by hand, 18 to 110, because mirroredPath changes the path alone. The
            // fore wing does the same with 5 and 123.
            g.setGradientFill (juce::ColourGradient (mothWing.withAlpha (0.92f), 60.0f, 56.0f, mothWing.darker (0.25f).withAlpha (0.8f), mirrored ? 110.0f : 18.0f, 84.0f, true));
            g.fillPath (hind);

            juce::Path fore;
            fore.startNewSubPath (59.0f, 36.0f);
            fore.cubicTo (44.0f, 26.0f, 20.0f, 18.0f, 5.0f, 22.0f);
            fore.cubicTo (7.0f, 36.0f, 13.0f, 50.0f, 22.0f, 64.0f);
            fore.cubicTo (34.0f, 62.0f, 48.0f, 58.0f, 60.0f, 52.0f);
            fore.closeSubPath();
            fore = mirroredPath (fore, mirrored);
            g.setGradientFill (juce::ColourGradient (mothLight.withAlpha (0.96f), 58.0f, 40.0f, mothWing.withAlpha (0.9f), mirrored ? 123.0f : 5.0f, 22.0f, true));
            g.fillPath (fore);

            // Markings: two wavy cross lines, a kidney spot and a dark fringe.
            g.saveState();
            // The cross lines run past the edge of the wing, and the clip trims them to its shape.
            // The saved state removes the clip again before the fringe, half of whose width lies
            // outside the wing.
            g.reduceClipRegion (fore);
            g.setColour (mothDark.withAlpha (0.95f));
            for (const float reach : { 0.42f, 0.7f })
            {
                juce::Path band;
                // reach says how far out along the wing a line sits: 0.42 starts from x0 = 37.2
                // and 0.7 from x0 = 22.6, further from the body and slightly higher.
                const float x0 = 59.0f - reach * 52.0f, y0 = 30.0f - reach * 8.0f;
                band.startNewSubPath (x0 + 4.0f, y0 - 6.0f);
                band.cubicTo (x0 - 3.0f, y0 + 8.0f, x0 + 8.0f, y0 + 18.0f, x0 + 2.0f + reach * 6.0f, y0 + 34.0f);
                band = mirroredPath (band, mirrored);
                g.strokePath (band, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
            const float spotX = mirrored ? 128.0f - 40.0f : 40.0f;
            g.fillEllipse (spotX - 3.2f, 35.5f, 6.4f, 5.0f);
            g.setColour (mothLight);
            g.fillEllipse (spotX - 1.5f, 36.8f, 3.0f, 2.2f);
            g.restoreState();

            g.setColour (mothDark.withAlpha (0.9f));
            g.strokePath (fore, juce::PathStrokeType (1.0f));
            g.setColour (mothDark.withAlpha (0.6f));
            // Drawn after the fore wing, so the part of the hind wing's edge that lies beneath it
            // still shows through as a line.
            g.strokePath (hind, juce::PathStrokeType (0.9f));

            // Veins.
            g.setColour (mothDark.withAlpha (0.45f));
            for (const auto& end : { juce::Point<float> (12.0f, 30.0f), juce::Point<float> (15.0f, 44.0f), juce::Point<float> (22.0f, 58.0f) })
            {
                juce::Path vein;
                vein.startNewSubPath (57.0f, 42.0f);
                vein.quadraticTo (40.0f, 40.0f, end.x, end.y);
                g.strokePath (mirroredPath (vein, mirrored), juce::PathStrokeType (0.7f));
            }
            drawAntenna (g, { 61.0f, 26.0f }, { 52.0f, 10.0f }, { 38.0f, 8.0f }, mirrored);
        }
    }

    void drawRestingWings (juce::Graphics& g)
    {
        // Fore wings folded back over the body into a long delta, the left one on top.
        for (const bool mirrored : { true, false })
        {
            juce::Path wing;
            wing.startNewSubPath (64.0f, 33.0f);
            wing.cubicTo (54.0f, 36.0f, 44.0f, 60.0f, 36.0f, 104.0f);
            // The inner edge runs to x = 66, two pixels past the middle, so the wings overlap
            // between 62 and 66 and leave no gap along the back.
            wing.cubicTo (46.0f, 110.0f, 58.0f, 108.0f, 66.0f, 98.0f);
            wing.lineTo (66.0f, 40.0f);
            wing.closeSubPath();
            wing = mirroredPath (wing, mirrored);
            // This gradient runs straight down at x = 64, the mirror axis, so it needs no
            // reflecting, unlike those of the open wings.
            g.setGradientFill (juce::ColourGradient (mothLight.withAlpha (0.97f), 64.0f, 36.0f, mothWing.darker (0.15f).withAlpha (0.95f), 64.0f, 106.0f, false));
            g.fillPath (wing);

            g.saveState();
            g.reduceClipRegion (wing);
            g.setColour (mothDark.withAlpha (0.9f));
            for (const float y : { 54.0f, 80.0f })
            {
                juce::Path band;
                band.startNewSubPath (34.0f, y + 8.0f);
                band.cubicTo (46.0f, y - 6.0f, 54.0f, y + 6.0f, 68.0f, y - 4.0f);
                g.strokePath (mirroredPath (band, mirrored), juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
            const float spotX = mirrored ? 128.0f - 54.0f : 54.0f;
            g.fillEllipse (spotX - 3.0f, 64.0f, 6.0f, 5.0f);
            g.setColour (mothLight);
            g.fillEllipse (spotX - 1.4f, 65.2f, 2.8f, 2.2f);
            g.restoreState();

            g.setColour (mothDark.withAlpha (0.9f));
            g.strokePath (wing, juce::PathStrokeType (1.0f));
        }

        // Antennae swept back along the wings' leading edges.
        drawAntenna (g, { 61.0f, 27.0f }, { 50.0f, 36.0f }, { 44.0f, 58.0f }, false);
        drawAntenna (g, { 61.0f, 27.0f }, { 50.0f, 36.0f }, { 44.0f, 58.0f }, true);
    }
}

// The painting order differs between the poses. With open wings the body covers the wing roots. At
// rest the folded wings cover the body, so the head has to be drawn again at the end. The alpha
// pass comes last, when all the colours are in place.
juce::Image moth (bool wingsOpen)
{
    juce::Image out (juce::Image::ARGB, 128, 128, true, juce::SoftwareImageType());
    juce::Graphics g (out);

    if (wingsOpen)
    {
        drawOpenWings (g);
        drawBody (g, false);
    }
    else
    {
        drawBody (g, true);
        drawRestingWings (g);
        // The head shows in front of the folded wings.
        g.setColour (mothBody);
        // Two pixels higher than the head in drawBody, and so are the eyes, which have to move
        // together with it.
        g.fillEllipse (58.5f, 22.0f, 11.0f, 10.0f);
        g.setColour (mothDark);
        g.fillEllipse (58.3f, 24.5f, 3.2f, 3.6f);
        g.fillEllipse (66.5f, 24.5f, 3.2f, 3.6f);
    }

    // The overlay draws the moth as a mask, so the markings live in the alpha
    // channel too: dark lines and spots dense, the pale wing areas thinner.
    juce::Image::BitmapData pixels (out, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            // Clear pixels stay clear, and their colour says nothing about the drawing.
            if (c.getAlpha() == 0)
                continue;
            const float lightness = 0.299f * c.getFloatRed() + 0.587f * c.getFloatGreen() + 0.114f * c.getFloatBlue();
            // Dark pixels keep their alpha and pale ones lose up to 40 percent. mothDark has a
            // lightness of about 0.37, giving 0.55 + 0.7 * 0.63 = 0.99, while mothLight at about
            // 0.86 gives 0.65. The lower limit of 0.6 keeps the palest areas visible.
            const float density = juce::jlimit (0.6f, 1.0f, 0.55f + 0.7f * (1.0f - lightness));
            pixels.setPixelColour (x, y, c.withMultipliedAlpha (density));
        }

    return out;
}

//==============================================================================
// The manual's figures: dark cards in the instrument's colours.
namespace
{
    const juce::Colour paper (0xff0b0f1c), ink (0xffd7e2f2), dim (0xff7f93b3), cyan (0xff57d8ff), magenta (0xffff55db), violet (0xff9a7dff);

    juce::Font font (float height, bool bold = false)
    {
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
    }

    juce::Image card (int width, int height)
    {
        // The image starts out transparent and the fill has rounded corners, so the corners stay
        // see-through on whatever background the page has. Insetting the outline by half a pixel
        // puts its one pixel width fully inside the image.
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setColour (paper);
        g.fillRoundedRectangle (image.getBounds().toFloat(), 10.0f);
        g.setColour (juce::Colour (0xff24324f));
        g.drawRoundedRectangle (image.getBounds().toFloat().reduced (0.5f), 10.0f, 1.0f);
        return image;
    }

    /** A labelled box; returns its rectangle. */
    juce::Rectangle<float> box (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title, const juce::String& detail, juce::Colour accent)
    {
        g.setColour (accent.withAlpha (0.12f));
        g.fillRoundedRectangle (r, 7.0f);
        g.setColour (accent.withAlpha (0.85f));
        g.drawRoundedRectangle (r, 7.0f, 1.4f);
        g.setColour (ink);
        g.setFont (font (15.0f, true));
        // Without a detail the title is centred in the whole box and may take two lines. With one,
        // the title gets the upper 55 percent on a single line and the detail the lower 44
        // percent, aligned towards each other. In a box 64 high the text area is 56, so the title
        // has 30.8 and the detail starts at 31.4.
        const auto textArea = r.reduced (6.0f, 4.0f);
        if (detail.isEmpty())
        {
            g.drawFittedText (title, textArea.toNearestInt(), juce::Justification::centred, 2);
        }
        else
        {
            g.drawFittedText (title, textArea.withTrimmedBottom (textArea.getHeight() * 0.45f).toNearestInt(), juce::Justification::centredBottom, 1);
            g.setColour (dim);
            g.setFont (font (12.5f));
            g.drawFittedText (detail, textArea.withTrimmedTop (textArea.getHeight() * 0.56f).toNearestInt(), juce::Justification::centredTop, 2);
        }
        return r;
    }

    void arrow (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, juce::Colour colour, float thickness = 1.6f)
    {
        juce::Path p;
        // The tip lies at to, so callers stop two or three pixels short of a box to leave its
        // outline free.
        p.addArrow (juce::Line<float> (from, to), thickness, 9.0f, 8.0f);
        g.setColour (colour);
        g.fillPath (p);
    }

    juce::Image signalPath()
    {
        auto image = card (980, 300);
        juce::Graphics g (image);
        g.setColour (ink);
        g.setFont (font (17.0f, true));
        g.drawText ("The sound path", 20, 12, 400, 24, juce::Justification::left);

        // Engines: the mode engine, with the Direct engine in front when bypassed.
        const float y = 110.0f, h = 64.0f;
        auto midi = box (g, { 20.0f, y, 80.0f, h }, "MIDI", "notes", dim);
        // This frame is drawn by hand rather than with box, because it holds four boxes of its
        // own. They are 31 high in steps of 37 from y = 70, so the last one ends at 212, inside
        // the frame's bottom edge at 222.
        auto engines = juce::Rectangle<float> (125.0f, 62.0f, 170.0f, 160.0f);
        g.setColour (cyan.withAlpha (0.06f));
        g.fillRoundedRectangle (engines, 9.0f);
        g.setColour (cyan.withAlpha (0.5f));
        g.drawRoundedRectangle (engines, 9.0f, 1.0f);
        const char* names[] { "Granular", "Spectral", "Transwave", "Direct" };
        for (int i = 0; i < 4; ++i)
            box (g, { 137.0f, 70.0f + 37.0f * (float) i, 146.0f, 31.0f }, names[i], {}, i == 3 ? magenta : cyan);
        g.setColour (dim);
        g.setFont (font (12.0f));
        g.drawText ("one sample, eight voices", engines.withY (engines.getBottom() + 2.0f).withHeight (18.0f).toNearestInt(), juce::Justification::centred);

        float x = 325.0f;
        struct Stage { const char* title; const char* detail; };
        const Stage stages[] { { "Filter", "drive, 10 types" }, { "Delay", "free or synced" }, { "Reverb", "algorithmic or IR" },
                               { "Layer", "gain, pan, width" }, { "Master", "output gain" }, { "Limiter", "-0.5 dBFS ceiling" } };
        arrow (g, { midi.getRight() + 2.0f, y + h / 2 }, { engines.getX() - 2.0f, y + h / 2 }, dim);
        auto previousRight = engines.getRight();
        for (const auto& stage : stages)
        {
            // The stages start at 325 and step by 108, a box of 98 and a gap of 10. Those left of
            // 640 are Filter, Delay and Reverb in violet; the other three are magenta. The last
            // box ends at 963 on a card 980 wide, so another stage would not fit without narrower
            // steps.
            const auto r = box (g, { x, y, 98.0f, h }, stage.title, stage.detail, x < 640.0f ? violet : magenta);
            arrow (g, { previousRight + 2.0f, y + h / 2 }, { r.getX() - 2.0f, y + h / 2 }, dim);
            previousRight = r.getRight();
            x += 108.0f;
        }

        // Modulation reaches into the engines and the effects once per block.
        const juce::Rectangle<float> modulation (325.0f, 228.0f, 314.0f, 48.0f);
        box (g, modulation, "Modulation", "13 sources, 24 routes", magenta);
        // These are fixed centres: 210 for the engines frame, then 374, 482 and 590 for the violet
        // boxes, 325 + 49 and on in steps of 108. They must be changed by hand when the boxes
        // move. The test on tx picks the lower edge to point at, the frame's for 210 and that of
        // the stages for the others.
        for (const float tx : { 210.0f, 374.0f, 482.0f, 590.0f })
            arrow (g, { tx, modulation.getY() - 2.0f }, { tx, tx < 300.0f ? engines.getBottom() - 2.0f : y + h + 3.0f }, magenta.withAlpha (0.6f), 1.3f);
        return image;
    }

    juce::Image modulationFigure()
    {
        auto image = card (980, 360);
        juce::Graphics g (image);
        g.setColour (ink);
        g.setFont (font (17.0f, true));
        g.drawText ("Modulation: sources, the matrix and destinations", 20, 12, 700, 24, juce::Justification::left);

        const char* groups[][2] { { "LFO 1-4", "seven shapes, free or synced" }, { "Wander, Ramble, Meander, Deviate", "smooth random walks" },
                                  { "Step Seq 1-2", "16 steps, 8 levels" }, { "Velocity, Mod Wheel, Amp Envelope", "what you play" } };
        for (int i = 0; i < 4; ++i)
            box (g, { 20.0f, 56.0f + 70.0f * (float) i, 300.0f, 58.0f }, groups[i][0], groups[i][1], i == 3 ? violet : cyan);

        // The matrix: 24 rows of source, destination and a signed amount.
        const juce::Rectangle<float> matrix (370.0f, 56.0f, 240.0f, 268.0f);
        g.setColour (magenta.withAlpha (0.08f));
        g.fillRoundedRectangle (matrix, 8.0f);
        g.setColour (magenta.withAlpha (0.8f));
        g.drawRoundedRectangle (matrix, 8.0f, 1.4f);
        g.setColour (ink);
        g.setFont (font (15.0f, true));
        g.drawText ("Matrix: 24 routes", matrix.withHeight (28.0f).toNearestInt(), juce::Justification::centred);
        // Ten rows stand in for the 24 routes, as many as fit: the last one ends at 290.5 and the
        // caption's strip starts at 300.
        for (int row = 0; row < 10; ++row)
        {
            const float ry = matrix.getY() + 34.0f + 20.5f * (float) row;
            g.setColour (juce::Colour (0xff18223a));
            g.fillRoundedRectangle ({ matrix.getX() + 10.0f, ry, matrix.getWidth() - 20.0f, 16.0f }, 3.0f);
            // The amounts are made up by a sine, to show bars of both signs and varied lengths.
            const float amount = std::sin ((float) row * 1.7f + 0.4f);
            const float mid = matrix.getCentreX() + 52.0f;
            g.setColour ((amount >= 0.0f ? cyan : magenta).withAlpha (0.9f));
            // A rectangle needs a positive width, so a negative bar starts at its far end and runs
            // up to mid. With mid at 542 the bars stay between 494 and 590, clear of the grey
            // field on their left, which ends at 486, and inside the row.
            g.fillRect (juce::Rectangle<float> (amount >= 0.0f ? mid : mid + amount * 48.0f, ry + 4.0f, std::abs (amount) * 48.0f, 8.0f));
            g.setColour (dim);
            g.fillRect (juce::Rectangle<float> (matrix.getX() + 18.0f, ry + 5.0f, 50.0f, 6.0f));
            g.fillRect (juce::Rectangle<float> (matrix.getX() + 76.0f, ry + 5.0f, 40.0f, 6.0f));
        }
        g.setColour (dim);
        g.setFont (font (12.0f));
        g.drawText ("source   destination   amount -1 .. +1", matrix.withTrimmedTop (matrix.getHeight() - 24.0f).toNearestInt(), juce::Justification::centred);

        const char* destinations[][2] { { "Granular", "size, density, scan, position, jitters, spread" }, { "Spectral", "stretch, smear, phase chaos, scan" },
                                        { "Transwave", "position, cycle, scan" }, { "Filter, delay, reverb", "cutoff to IR level" },
                                        { "Layer, tuning, loop", "gain, pan, width, coarse, fine, loop" }, { "LFO rates", "one LFO can speed another" } };
        for (int i = 0; i < 6; ++i)
            box (g, { 660.0f, 56.0f + 46.0f * (float) i, 300.0f, 40.0f }, destinations[i][0], destinations[i][1], violet);

        // The starting heights are the middles of the source boxes, 56 + 29 = 85 in steps of 70.
        // The ends are spread 40 apart about the middle of the matrix, so the arrows do not meet
        // in one point. The loop below does the same for the destinations, with middles at 76 in
        // steps of 46.
        for (int i = 0; i < 4; ++i)
            arrow (g, { 322.0f, 85.0f + 70.0f * (float) i }, { matrix.getX() - 3.0f, matrix.getCentreY() + ((float) i - 1.5f) * 40.0f }, dim);
        for (int i = 0; i < 6; ++i)
            arrow (g, { matrix.getRight() + 2.0f, matrix.getCentreY() + ((float) i - 2.5f) * 36.0f }, { 657.0f, 76.0f + 46.0f * (float) i }, dim);
        return image;
    }

    juce::Image enginesFigure()
    {
        auto image = card (980, 250);
        juce::Graphics g (image);
        // The panel index picks the title, the note and the case in the switch below, so the three
        // must stay in the same order.
        const char* titles[] { "Direct", "Granular", "Spectral", "Transwave" };
        const char* notes[] { "plays the region like a sampler", "rebuilds it from short grains", "stretches it in the frequency domain", "repeats single cycles at the note's pitch" };

        for (int panel = 0; panel < 4; ++panel)
        {
            const juce::Rectangle<float> r (16.0f + 240.0f * (float) panel, 14.0f, 228.0f, 222.0f);
            g.setColour (juce::Colour (0xff111a2e));
            g.fillRoundedRectangle (r, 8.0f);
            g.setColour (ink);
            g.setFont (font (16.0f, true));
            g.drawText (titles[panel], r.withHeight (30.0f).toNearestInt(), juce::Justification::centred);
            g.setColour (dim);
            g.setFont (font (12.5f));
            g.drawFittedText (notes[panel], r.withTrimmedTop (r.getHeight() - 40.0f).reduced (8.0f, 0.0f).toNearestInt(), juce::Justification::centred, 2);

            // The plot is what remains between the title and the note: 200 wide and 222 - 40 - 46
            // = 136 high. The cases scale their drawings to it.
            const auto plot = r.reduced (14.0f, 0.0f).withTrimmedTop (40.0f).withTrimmedBottom (46.0f);
            const float mid = plot.getCentreY();
            juce::Path wave;
            switch (panel)
            {
                case 0:
                {
                    for (int i = 0; i <= 200; ++i)
                    {
                        const float t = (float) i / 200.0f;
                        // A sine that fades to a steady level, as a sampled note might. The 0.45
                        // keeps its peaks within half the plot's height on either side of mid.
                        const float v = std::sin (t * 60.0f) * (0.3f + 0.7f * std::exp (-2.0f * t)) * 0.45f * plot.getHeight();
                        const juce::Point<float> p (plot.getX() + t * plot.getWidth(), mid - v);
                        if (i == 0) wave.startNewSubPath (p); else wave.lineTo (p);
                    }
                    g.setColour (cyan);
                    g.strokePath (wave, juce::PathStrokeType (1.5f));
                    g.setColour (magenta);
                    g.drawLine (plot.getX() + plot.getWidth() * 0.38f, plot.getY(), plot.getX() + plot.getWidth() * 0.38f, plot.getBottom(), 2.0f);
                    break;
                }
                case 1:
                {
                    // The fixed seed keeps the grains in the same places on every run. They take
                    // their numbers in turn, position, width and height, so an extra draw would
                    // change all the later ones.
                    juce::Random random (7);
                    for (int grain = 0; grain < 14; ++grain)
                    {
                        const float cx = plot.getX() + plot.getWidth() * random.nextFloat();
                        const float width = 18.0f + 26.0f * random.nextFloat();
                        const float height = plot.getHeight() * (0.25f + 0.25f * random.nextFloat());
                        juce::Path grainPath;
                        for (int i = 0; i <= 40; ++i)
                        {
                            const float t = (float) i / 40.0f;
                            // The window is 0 at both ends and 1 in the middle, so a grain swells
                            // out of the centre line and sinks back into it.
                            const float window = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * t);
                            const float v = window * std::sin (t * 24.0f) * height;
                            const juce::Point<float> p (cx - width / 2 + t * width, mid - v);
                            if (i == 0) grainPath.startNewSubPath (p); else grainPath.lineTo (p);
                        }
                        g.setColour ((grain % 2 == 0 ? cyan : violet).withAlpha (0.85f));
                        g.strokePath (grainPath, juce::PathStrokeType (1.3f));
                    }
                    break;
                }
                case 2:
                {
                    for (int frame = 0; frame < 5; ++frame)
                        for (int bin = 0; bin < 24; ++bin)
                        {
                            // Bins run from left to right and frames from top to bottom. Squaring
                            // the sine gives separate peaks, the frame term moves them a little
                            // from row to row, and the exponential fades them towards the right.
                            // level stays between 0 and 1, so the alpha below lies between 0.25
                            // and 1.
                            const float level = std::pow (std::abs (std::sin ((float) bin * 0.7f + (float) frame * 0.35f)), 2.0f) * std::exp (-(float) bin * 0.06f);
                            const float bx = plot.getX() + (float) bin * plot.getWidth() / 24.0f;
                            const float by = plot.getY() + (float) frame * plot.getHeight() / 5.0f;
                            g.setColour (cyan.interpolatedWith (magenta, (float) frame / 4.0f).withAlpha (0.25f + 0.75f * level));
                            g.fillRect (juce::Rectangle<float> (bx + 1.0f, by + 2.0f, plot.getWidth() / 24.0f - 2.0f, plot.getHeight() / 5.0f - 4.0f));
                        }
                    break;
                }
                default:
                {
                    for (int cycle = 0; cycle < 4; ++cycle)
                    {
                        juce::Path c;
                        const float x0 = plot.getX() + (float) cycle * plot.getWidth() / 4.0f;
                        const float w = plot.getWidth() / 4.0f - 6.0f;
                        for (int i = 0; i <= 60; ++i)
                        {
                            const float t = (float) i / 60.0f;
                            const float morph = (float) cycle / 3.0f;
                            // The four cycles blend a sine into a rising ramp: morph is 0, 1/3,
                            // 2/3 and 1. The ramp is scaled by 0.9, so the last shape peaks a
                            // little lower than the first.
                            const float v = (std::sin (juce::MathConstants<float>::twoPi * t) * (1.0f - morph)
                                             + (2.0f * t - 1.0f) * morph * 0.9f) * 0.42f * plot.getHeight();
                            const juce::Point<float> p (x0 + t * w, mid - v);
                            if (i == 0) c.startNewSubPath (p); else c.lineTo (p);
                        }
                        g.setColour (cyan.interpolatedWith (magenta, (float) cycle / 3.0f));
                        g.strokePath (c, juce::PathStrokeType (1.6f));
                    }
                    break;
                }
            }
        }
        return image;
    }
}

// BuildManual draws each of these names and puts it where the manual's source asks for that
// figure. A name added here needs a branch in figure as well, and one known to figure alone is not
// inlined.
juce::StringArray figureNames() { return { "banner", "signal-path", "engines", "modulation" }; }

// The picture is drawn anew on each call. An unknown name gives a null image, which callers can
// test with isValid.
juce::Image figure (const juce::String& name)
{
    if (name == "signal-path") return signalPath();
    if (name == "engines")     return enginesFigure();
    if (name == "modulation")  return modulationFigure();
    // Exactly half of 1584 by 458, so the proportions are kept. banner itself gives the full size.
    if (name == "banner")      return banner().rescaled (792, 229, juce::Graphics::highResamplingQuality);
    return {};
}

//==============================================================================
bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat png;
    // Encoded in memory first, so a failure to encode returns before the file is touched.
    if (! png.writeImageToStream (image, bytes))
        return false;
    return file.replaceWithData (bytes.getData(), bytes.getDataSize());
}
} // namespace KelmoraArtwork

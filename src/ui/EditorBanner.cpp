/*
 * Draws the editor's logo banner and turns clicks on it into collapsing or a request to randomise.
 * Its geometry is worked out afresh from the editor's scaling and the collapse fraction, so a
 * resize needs no notice here. setCollapsed() only picks a target; the height follows as
 * stepAnimation() is called repeatedly. Painting goes through a cache of one faded logo, rebuilt
 * when the pixel size it is needed at changes.
 */
#include "ui/EditorBanner.h"

#include "core/EmbeddedFiles.h"
#include "ui/EditorAnimators.h"
#include "ui/EditorLayout.h"
#include "ui/KelmTheme.h"

#include <cmath>

namespace Kelmora
{
namespace
{
constexpr const char* toggleTooltip = "Collapse or expand the Kelmora logo banner.";
constexpr float collapseStep = 0.12f;

// Gives an invalid image when the file is missing, which the geometry and the painting accept. The
// picture comes from JUCE's shared image cache, so it must not be drawn into; softenedLogo() fades
// a copy.
juce::Image loadBannerImage()
{
    const auto file = findEmbeddedFile ("KelmoraBanner.png");

    if (file.data == nullptr)
        return {};

    return juce::ImageCache::getFromMemory (file.data, file.size);
}
} // namespace

using KelmTheme::themed;

EditorBanner::EditorBanner (const EditorScaling& s, Host h)
    : scaling (s), host (std::move (h)), bannerImage (loadBannerImage())
{
    toggle.setButtonText ("^");
    toggle.setName ("Collapse or expand the Kelmora banner");
    toggle.setTooltip (toggleTooltip);
    toggle.onClick = [this] { setCollapsed (! collapsed); };
}

EditorBanner::~EditorBanner() = default;

int EditorBanner::getExpandedHeight() const
{
    return EditorLayout::expandedBannerHeight (scaling.logicalBounds.getHeight());
}

int EditorBanner::getHeight() const
{
    return EditorLayout::bannerHeight (scaling.logicalBounds.getHeight(), collapse);
}

juce::Rectangle<int> EditorBanner::getLogoBounds() const
{
    // Limited to the window's height, as EditorLayout::compute() limits it, so the logo is centred
    // in the part of the banner that shows.
    const int banner = juce::jmin (scaling.logicalBounds.getHeight(), getHeight());
    return EditorLayout::logoBounds (scaling.logicalBounds.getWidth(), banner,
                                     bannerImage.getWidth(), bannerImage.getHeight(), bannerImage.isValid());
}

void EditorBanner::setCollapsed (bool shouldBeCollapsed)
{
    // Without a change the toggle keeps its text and name, so the neutral name from the
    // constructor stays until the first real change.
    if (shouldBeCollapsed == collapsed)
        return;

    collapsed = shouldBeCollapsed;
    toggle.setButtonText (collapsed ? "v" : "^");
    toggle.setName (collapsed ? "Expand the Kelmora banner" : "Collapse the Kelmora banner");
}

bool EditorBanner::stepAnimation()
{
    return Animation::stepToward (collapse, collapsed ? 1.0f : 0.0f, collapseStep) > 0.0001f;
}

void EditorBanner::applySmallLogo (bool small)
{
    toggle.setVisible (! small);

    if (small)
    {
        setCollapsed (true);

        // Entering small mode jumps to the collapsed height. Leaving it changes only the target,
        // so the banner opens step by step.
        if (! smallLogoApplied)
            collapse = 1.0f;
    }
    else if (smallLogoApplied)
    {
        // Reached only on leaving small mode: a repeated false keeps the user's own choice, while
        // a real change expands the banner even if it was collapsed before.
        setCollapsed (false);
    }

    // Stored last, because both branches compare with the previous setting.
    smallLogoApplied = small;
}

void EditorBanner::startShake()
{
    shakeStartSeconds = Animation::nowSeconds();
}

bool EditorBanner::isShaking() const
{
    const double shakeAge = Animation::nowSeconds() - shakeStartSeconds;
    return shakeAge >= 0.0 && shakeAge < 0.8;
}

//==============================================================================
void EditorBanner::paint (juce::Graphics& g) const
{
    const int width = scaling.logicalBounds.getWidth();
    const int banner = juce::jmin (scaling.logicalBounds.getHeight(), getHeight());

    // Must come before the transform below: paintLogo() applies the scale itself and would
    // otherwise be scaled twice.
    paintLogo (g, width, banner);

    // The transform is still on the context when paint() returns, so later drawing is in logical
    // pixels unless the caller restores its own state.
    g.addTransform (juce::AffineTransform::scale (scaling.scale));
    g.setColour (themed (0xff3d7aa5).withAlpha (0.35f));
    g.drawLine (0.0f, (float) banner, (float) width, (float) banner, 1.0f);
}

void EditorBanner::paintLogo (juce::Graphics& g, int width, int banner) const
{
    if (banner <= 0 || width <= 0)
        return;

    // A picture that failed to decode leaves the banner empty but for its line.
    if (! bannerImage.isValid())
        return;

    // Drawn in the window's own pixels: the logo comes from an image made at
    // the size it shows, so each repaint (twenty a second while the disco
    // colours cycle) copies it instead of scaling the whole picture again.
    const float scale = scaling.scale;
    // The logo can be up to 1.22 times as tall as the banner, hence the clip. The saved state
    // lifts it again before paint() draws the line at the banner's lower edge.
    const juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (juce::Rectangle<float> ((float) width * scale, (float) banner * scale).getSmallestIntegerContainer());

    auto logo = getLogoBounds().toFloat();
    const double t = Animation::nowSeconds() - shakeStartSeconds;

    if (t >= 0.0 && t < 0.7)
    {
        // The swing dies away linearly: at t = 0.35 s, d is 0.5, so the logo moves at most 2 px
        // sideways and 1.25 px up or down, in logical pixels. Only the position changes, so the
        // cached image still fits during a shake.
        const double d = 1.0 - t / 0.7;
        logo = logo.translated ((float) (std::sin (71.0 * t) * 4.0 * d), (float) (std::cos (53.0 * t) * 2.5 * d));
    }

    // Physical pixels per logical pixel. With scale 1.25 on a display factor of 2 this is 2.5: a
    // logo 200 wide gets an image of 500 pixels, drawn at 1.25 / 2.5 = 0.5, which is 250 context
    // units or 500 physical pixels, one for one.
    const float pixels = scale * g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto& image = softenedLogo (juce::roundToInt (logo.getWidth() * pixels), juce::roundToInt (logo.getHeight() * pixels));
    if (image.isValid())
        g.drawImageTransformed (image, juce::AffineTransform::scale (scale / pixels)
                                           .translated ((float) juce::roundToInt (logo.getX() * scale),
                                                        (float) juce::roundToInt (logo.getY() * scale)));
}

// Returns a reference to the cache member, so the next call with another size changes what it
// refers to.
const juce::Image& EditorBanner::softenedLogo (int pixelWidth, int pixelHeight) const
{
    if (pixelWidth <= 0 || pixelHeight <= 0)
    {
        softenedLogoCache = {};
        return softenedLogoCache;
    }

    if (softenedLogoCache.isValid() && softenedLogoCache.getWidth() == pixelWidth && softenedLogoCache.getHeight() == pixelHeight)
        return softenedLogoCache;

    juce::Image image (juce::Image::ARGB, pixelWidth, pixelHeight, true);
    {
        // The inner scope ends the Graphics, and with it any pending drawing, before the pixels
        // are read below.
        juce::Graphics g (image);
        g.drawImage (bannerImage, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    // The picture's edges soften into the background: bands of a tenth of its
    // width at the sides and 14 % of its height at the top and bottom, each
    // fading linearly from the background at the edge to nothing inside.
    // Fading the picture's own coverage gives the same pixels over any
    // background colour as drawing those bands over it.
    const auto fadeIn = [] (float position, float band)
    {
        return juce::jlimit (0.0f, 1.0f, position / band);
    };

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixelHeight; ++y)
    {
        // Measured at the pixel's centre, so the fade is the same from both edges. In a width of
        // 500, x = 0 gives u = 0.001 and keeps 1 %, x = 49 keeps 99 % and x = 50 is untouched.
        const float v = ((float) y + 0.5f) / (float) pixelHeight;
        const float vertical = fadeIn (v, 0.14f) * fadeIn (1.0f - v, 0.14f);

        for (int x = 0; x < pixelWidth; ++x)
        {
            const float u = ((float) x + 0.5f) / (float) pixelWidth;
            const float keep = vertical * fadeIn (u, 0.1f) * fadeIn (1.0f - u, 0.1f);
            // The cast relies on the image having been created as ARGB. Its colours are
            // premultiplied, so multiplyAlpha() scales them along with the alpha.
            if (keep < 1.0f)
                reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->multiplyAlpha (keep);
        }
    }

    softenedLogoCache = image;
    return softenedLogoCache;
}

//==============================================================================
void EditorBanner::mouseDown (juce::Point<int> logical, const juce::MouseEvent& e)
{
    // Without a valid picture the logo bounds are the whole banner, so the menu can still be
    // opened.
    if (getLogoBounds().contains (logical) && e.mods.isRightButtonDown())
        showLogoMenu (e.getScreenPosition());
}

void EditorBanner::showLogoMenu (juce::Point<int> screenPosition)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel.get());
    menu.addSectionHeader ("Randomise the whole plug-in");
    menu.addColouredItem (1, "Mild  -  small nudges", themed (0xff57d8ff));
    menu.addColouredItem (2, "Medium  -  noticeable changes", themed (0xff9d78ff));
    menu.addColouredItem (3, "Wild  -  anything goes", themed (0xffff55db));

    // The callback keeps the menu's look-and-feel alive for as long as the
    // menu is open, which may be longer than this window.
    menu.showMenuAsync (KelmMenuLookAndFeel::optionsAt (screenPosition),
                        [safeThis = juce::WeakReference<EditorBanner> (this), keepLook = menuLookAndFeel] (int result)
                        {
                            juce::ignoreUnused (keepLook);

                            // A dismissed menu gives 0, which the range test drops; items 1 to 3
                            // become strengths 0 to 2. The weak reference is null once the banner
                            // is gone.
                            if (auto* banner = safeThis.get(); banner != nullptr && result >= 1 && result <= 3
                                                               && banner->host.randomiseWholeInstrument)
                                banner->host.randomiseWholeInstrument (result - 1);
                        });
}
} // namespace Kelmora

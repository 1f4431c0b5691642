#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/EditorTick.h"
#include "ui/ScreenReader.h"

#include <functional>
#include <utility>
#include <vector>

namespace Kelmora
{
/** A transparent layer over the whole editor window in real pixels. When the
    window has been left alone for a while, moths fly in: they settle on knob
    labels and nibble their letters, chew holes into the waveform panel,
    flutter at the bright parts of the banner logo, pair up, lay eggs that
    hatch into grubs, and fly off when the mouse comes near. Activity after
    the damage makes everything grow back. After each randomise a loose
    thread hangs from the logo; pulling it shows warnings in a bar at the
    bottom of the window.

    The overlay reads the rest of the editor only through its Host. It never
    changes a label's text: a damaged label's text colour is made transparent
    and the overlay draws the text itself, bitten; the colour comes back when
    the damage has grown back or the overlay goes.

    Damage can pile up for as long as the user stays away, so what stands
    still costs nothing while it does: a tick repaints the moths, grubs and
    the flickering logo, and a hole, bitten label or egg only when it has
    changed, come or gone. The holes are drawn once into an image, and only
    where one changed are they drawn into it again. A tick reads the mouse and
    the window's state through a ScreenReader (which asks the display only
    after something changed), and marks its repaints as the overlay's own, so
    that the editor can show the picture it keeps of what lies beneath
    (EasterEggBackdrop) instead of painting it all again.

    Message thread only. */
class EasterEggOverlay : public juce::Component
{
public:
    /** What the moths do depends on the scene. */
    enum class Scene
    {
        engineTab = 0,
        filterTab,
        delayTab,
        reverbTab,
        lfoPages,
        wanderPages,
        sequencerPages,
        matrixPage,
        otherTab,
        discoScene
    };

    /** Callbacks into the editor. An empty function counts as the comment says. */
    struct Host
    {
        std::function<juce::Rectangle<int>()> logoBounds;   ///< in the overlay's coordinates; empty: no logo
        std::function<juce::Component*()> landingComponent; ///< chewed into (the waveform panel); empty: no holes
        std::function<int()> randomiseCount;                ///< raised by every randomise; empty: no thread
        std::function<bool()> layerOpen;                    ///< settings panel or manual open; empty: false
        std::function<Scene()> tabScene;                    ///< scene of the selected tab; empty: engineTab
        std::function<void()> threadHeld;                   ///< a pull of 10 s or more has rewound
        std::function<void()> threadHeldLong;               ///< a pull of 20 s or more has rewound
        std::function<bool()> discoEnabled;                 ///< empty: false
        std::function<float()> discoLevel;                  ///< nominally 0..1; empty: not followed
        std::function<double()> mothDelaySeconds;           ///< stillness before moths; negative: never; empty: 180
    };

    /** Moth kinds. */
    enum Kind
    {
        single = 0,
        firstOfPair = 1,
        secondOfPair = 2,
        intruder = 3,
        discoMoth = 4
    };

    /** Flight states. */
    enum State
    {
        flyToGoal = 0,
        flutter = 1,
        leaving = 2,
        takeSpot = 3,
        dive = 4,
        chase = 5
    };

    /** What a goal is. */
    enum GoalKind
    {
        pointGoal = 0,
        glyphGoal = 1,
        holeGoal = 2,
        knobGoal = 3,
        logoGoal = 4
    };

    struct Moth
    {
        int id = 0;
        int kind = single;
        int partner = -1;
        float size = 20.0f;
        juce::Point<float> position, velocity;
        float angle = 0.0f;
        float wander = 0.0f;
        double nextFlutter = 0.0;
        bool flying = true;
        int state = flyToGoal;
        juce::Point<float> goal;
        int targetMoth = -1;
        int goalKind = pointGoal;
        juce::Component::SafePointer<juce::Component> landingTarget;
        juce::Point<float> walkTarget;
        bool walking = false;
        double decisionTime = 0.0;
        double leaveAt = 0.0;
        double lastTwitch = -10.0, nextTwitch = 0.0;
        int glyph = -1;
        int glyphStep = 1;
        int bounces = 0;
        double nextBounce = 0.0;
        float scale = 1.0f;
        float alpha = 1.0f;
        double diveStart = -1.0;
        bool gone = false;
        bool scared = false;
        double waitUntil = -1.0;
        double followAt = -1.0;
        int chaseTarget = -1;
        double chaseUntil = 0.0;
        int eggsToLay = 0;
        double nextEggAt = 0.0;
        double moveOnAt = 0.0;
    };

    struct Egg
    {
        juce::Point<float> position;
        double hatchAt = -1.0;
        double hatchedAt = -1.0;
        float alpha = 1.0f;
    };

    struct Grub
    {
        juce::Point<float> position;
        float heading = 0.0f;
        float size = 8.0f;
        float phase = 0.0f;
        float alpha = 1.0f;
        juce::Component::SafePointer<juce::Component> label;
        juce::Component::SafePointer<juce::Component> component;
        int glyph = -1;
        juce::Point<float> target;
        bool crawling = false;
        double pauseUntil = 0.0;
    };

    struct Hole
    {
        juce::Component::SafePointer<juce::Component> component;
        juce::Point<float> centre;
        float radius = 0.0f;
        float maxRadius = 0.0f;
        int seed = 0;
        float alpha = 1.0f;
    };

    /** A bitten label: its text as last laid out, its own colour, and per glyph
        how much is eaten, from which side and whether it grows back. */
    struct LabelDamage
    {
        juce::Component::SafePointer<juce::Component> label;
        juce::String text;
        juce::Colour ownColour;
        std::vector<float> eaten;
        std::vector<int> biteSide;
        std::vector<bool> regrowing;

        /** Reads that treat an index the vectors do not reach (the record was
            made for an older text) as a whole glyph. */
        float eatenAt (int glyph) const;
        int biteSideAt (int glyph) const;
        bool regrowingAt (int glyph) const;
    };

    /** Marks the editor and the watcher; listens to the mouse over the editor's tree. */
    class ActivityWatcher : public juce::MouseListener
    {
    public:
        explicit ActivityWatcher (EasterEggOverlay& o) : overlay (o) {}
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    private:
        EasterEggOverlay& overlay;
    };

    explicit EasterEggOverlay (Host host);
    ~EasterEggOverlay() override;

    /** Puts the overlay in front of the editor's children and watches the
        mouse over the editor and everything in it. */
    void attachTo (juce::Component& editor);

    /** True when the overlay is hidden or something covers the window. */
    bool blocked() const;

    /** The scene of the modulation workspace found in a tab page. */
    static Scene modulationScene (juce::Component& tabs);
    /** The scene of a control tab by its name; MODULATION looks for the workspace in the tabs. */
    static Scene sceneForTab (const juce::String& tabName, juce::Component* tabs);
    /** The "mothDelay" setting in seconds: 180, 420, never (-1), 60, 30. */
    static double mothDelayForSetting (int setting);
    static bool pairScene (Scene);
    static int wantedMoths (Scene);

    Scene currentScene() const noexcept { return scene; }
    bool damageExists() const;

    /** User activity: resets the idle time, starts the repair of any damage,
        and with scare sends every moth that is not leaving or diving away. */
    void noteActivity (bool scare);

    /** One tick: time, scene, mouse, thread, moths, eggs, grubs, repair, repaint.
        The ticks come from the editor's shared tick clock (EditorTick), every
        25 ms or every second, on the grid its pollers' calls fall on, so that
        every other tick shares a wake-up of the message thread with them. */
    void timerCallback();

    float threadVisibility() const;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Test seam: the clock (seconds) and the seed of every random choice.
        By default the real clock and a random seed. Once a clock is given,
        the caller drives the ticks (timerCallback) and the overlay's own
        timer stays off; tickInterval() still tells how often it would run.
        Every time the overlay holds from ticks it ran before moves onto the
        new clock: the scene goes on from the new clock's now. */
    void setClock (std::function<double()> secondsNow);
    void setRandomSeed (juce::int64 seed);
    /** Test seam: where the main mouse is on the screen (by default the
        pointer's live position). */
    void setMousePosition (std::function<juce::Point<float>()> screenPosition);

    /** Milliseconds between ticks as the overlay last chose them: 1000 while
        nothing lives, else 25. */
    int tickInterval() const noexcept { return interval; }

    /** The message bar at the bottom. */
    juce::Rectangle<int> messageBar() const;

private:
    friend struct EasterEggOverlayProbe;

    struct Glyphs;

    double currentTime() const;
    /** Moves every time the overlay keeps by a shift (seconds), for a new clock. */
    void moveTimesBy (double shift);
    juce::Point<float> mouseOnScreen() const;
    /** Like Component::isShowing(), with the window's own state as the last
        tick read it (asking the window system is a round trip on some
        systems); a paint asks again only while that answer is no. */
    bool showing (const juce::Component*) const;
    void refreshWindowShowing();
    void scheduleTicks (int milliseconds);
    float rand() { return random.nextFloat(); }
    juce::Point<float> overlayCentre() const;

    // Spawning
    const Moth* find (int id) const;
    Moth* find (int id);
    Moth* partnerOf (const Moth&);
    void spawnMoth (double now, Scene);
    void pairUp (Moth&);
    void spawnIntruder (double now);
    void spawnCheck (double now);

    // Flight
    void updateMoths (double now, float dt, juce::Point<float> mouse);
    void flyTo (Moth&, juce::Point<float> goal, float dt, float speed, float wobble);
    void chooseNextGoal (Moth&, double now, Scene);
    bool pickLanding (Moth&, Scene);
    void land (Moth&, double now, Scene);
    void takeOff (Moth&, double now);
    void startLeaving (Moth&, juce::Point<float> from);
    bool landNearPartner (Moth&, float minRadius, float maxRadius);
    bool landBesideLabel (Moth&);
    juce::Point<float> brightLogoSpot (juce::Point<float> near, float radius);
    juce::Point<float> swarmSpot (const Moth&);
    juce::Point<float> oCentre (int index) const;
    juce::Point<float> headOf (const Moth&) const;
    void updateLanded (Moth&, double now, float dt, Scene);
    void updateFlying (Moth&, double now, float dt);
    bool mayFeed (const Moth&) const;
    float feedFactor() const;
    juce::Rectangle<int> logo() const;

    // Damage
    void collect (juce::Component& root, std::vector<juce::Label*>* labels, std::vector<juce::Component*>* knobs) const;
    std::vector<juce::Label*> knobLabels() const;
    std::vector<juce::Component*> knobs() const;
    static juce::GlyphArrangement glyphsOf (const juce::Label&);
    static juce::Point<float> glyphCentre (const juce::GlyphArrangement&, int index);
    static bool isWhitespace (const juce::PositionedGlyph&);
    static const juce::PositionedGlyph& glyphAt (const juce::GlyphArrangement&, int index);
    LabelDamage& damageFor (juce::Label&);
    const LabelDamage* existingDamage (const juce::Component&) const;
    void eatGlyph (Moth&, float amount);
    void eatLabelGlyph (juce::Label&, int glyph, float amount, juce::Point<float> head);
    void growHole (Moth&, float amount);
    void growHoleAt (juce::Component&, juce::Point<float> point, float size, float amount);
    juce::AffineTransform transformFrom (const juce::Component&) const;
    void layEgg (const Moth&, double now);
    void hatch (Egg&, double now);
    void updateEggsAndGrubs (double now, float dt);
    void chooseGrubTarget (Grub&, bool roam);
    void restoreDamage (float dt);
    void restoreLabelColours();

    // Thread and painting
    juce::Point<float> threadAnchor() const;
    juce::Point<float> threadRestTip() const;
    juce::Point<float> threadTip() const;
    double rewindLength() const;
    float rewindProgress() const;
    float unravelAmount() const;
    void releaseThread();
    /** The message at a tension and how much of it shows, 0..1. */
    static std::pair<juce::String, float> messageFor (float tension);
    void threadBookkeeping (double now);
    juce::Rectangle<int> threadBounds() const;
    void repaintThreadAndMessage();
    void repaintDirtyAreas (double now);
    /** Each compares the bitten labels, eggs or holes with how they were last
        drawn and notes, in changedAreas, the areas of those that changed, came
        or went; holes also in the image's stale areas. The paint follows the
        holes too, so that their image shows them as they are. */
    void followLabels();
    void followEggs();
    void followHoles();
    /** A hole's ragged outline: 15 points around its centre in its
        component's coordinates, mapped into the overlay's. */
    static juce::Path holeOutline (juce::Point<float> centre, float radius, int seed, const juce::AffineTransform& toOverlay);
    float logoBrightness (double now) const;
    void paintFlicker (juce::Graphics&);
    void paintHoles (juce::Graphics&);
    void updateHoleImage (float scale);
    void paintLabels (juce::Graphics&);
    void paintEggsAndGrubs (juce::Graphics&);
    void paintThread (juce::Graphics&);
    void paintMessage (juce::Graphics&);
    void paintMoth (juce::Graphics&, const Moth&);

    Host host;
    ActivityWatcher activityWatcher { *this };
    juce::Component::SafePointer<juce::Component> attachedEditor;
    juce::Image openImage, restImage;
    juce::Random random;
    std::function<double()> clockSource;
    std::function<juce::Point<float>()> mouseSource;
    double lastActivity = 0.0;
    double clock = 0.0;
    double nextSpawnCheck = 0.0;
    double friendlyUntil = 0.0;
    double repairClock = -1.0;
    juce::Point<int> lastMouse;
    std::vector<Moth> moths;
    std::vector<Egg> eggs;
    std::vector<Grub> grubs;
    Scene scene = Scene::engineTab;
    juce::Point<float> swarmCentre;
    bool swarmCentreValid = false;
    float discoInstant = 0.0f, discoSmoothed = 0.0f;
    double lastBeat = -10.0;
    double nextIntruderCheck = 0.0;
    bool repairing = false;
    int nextMothId = 1;
    std::vector<LabelDamage> labelDamage;
    std::vector<Hole> holes;
    /** Areas of moving things (moths, grubs, the flickering logo) painted
        last tick: each is repainted once more in the next tick. */
    std::vector<juce::Rectangle<int>> dirtyAreas;

    /** How each hole, bitten label or egg looked when it was last drawn, in
        order, and the area that look covers (empty when nothing of it shows). */
    template <typename Look>
    struct Drawn
    {
        std::vector<Look> looks;
        std::vector<juce::Rectangle<int>> areas;
    };

    struct HoleLook
    {
        const juce::Component* component = nullptr;
        juce::AffineTransform transform;   ///< from the component to the overlay
        bool shown = false;                ///< the component shows and the hole is large enough to draw
        juce::Point<float> centre;
        float radius = 0.0f, alpha = 0.0f;
        int seed = 0;

        bool operator== (const HoleLook&) const = default;
    };

    struct LabelLook
    {
        const juce::Component* label = nullptr;
        juce::Rectangle<int> area;         ///< empty while the label does not show
        juce::String text;
        juce::Colour colour;
        std::vector<float> eaten;
        std::vector<int> biteSide;
        std::vector<bool> regrowing;
    };

    struct EggLook
    {
        juce::Point<float> position;
        float alpha = 0.0f;
        bool hatched = false;

        bool operator== (const EggLook&) const = default;
    };

    /** The holes drawn over transparent pixels, at the pixel scale of the
        graphics they were last painted for and in the theme's colours then.
        It covers the overlay area `area`; its top left pixel lies at `origin`
        in those pixels. `stale` lists overlay areas where holes changed since. */
    struct HoleImage
    {
        juce::Image image;
        juce::Rectangle<int> area;
        juce::Point<int> origin;
        float scale = 0.0f;
        juce::Colour fill, rim;
        juce::RectangleList<int> stale;
    };

    Drawn<LabelLook> drawnLabels;
    Drawn<EggLook> drawnEggs;
    Drawn<HoleLook> drawnHoles;
    HoleImage holeImage;
    /** Areas of holes, labels and eggs that changed and are not yet repainted. */
    std::vector<juce::Rectangle<int>> changedAreas;
    double flickerStart = -100.0, flickerLength = 0.0;
    double nextFlicker = 0.0;
    int flickerSeed = 0;
    int lastRandomiseCount = -1;
    double threadShownAt = -1000.0;
    double threadFadeFrom = -1.0;
    bool threadGrabbed = false, threadRewinding = false;
    double grabTime = 0.0, heldFor = 0.0;
    juce::Point<float> dragPoint, releasePoint;
    float releaseTension = 0.0f;
    double releaseTime = 0.0;
    juce::Rectangle<int> threadArea;
    bool messageShown = false;
    int interval = 0;
    EditorTick ticks;
    ScreenReader screenReader;
    bool windowShowing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EasterEggOverlay)
};
} // namespace Kelmora

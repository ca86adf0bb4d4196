/*
 * Builds the offline sample model: six creators and twelve videos spread over them, with skip
 * segments and comments. The resulting Catalogue subscribes to three creators, has watched two
 * videos and knows dislike counts for five. channel, video and comment are the public builders;
 * the private creators and videos lists use them. catalogue() runs those lists in order, since
 * videos() picks its creators by position in the list creators() returns and copies their ids and
 * names into each video. Nothing here fetches anything; the catalogue's source is marked offline.
 */
#include "sample/catalogue.h"

#include <utility>

namespace reko::sample {
namespace {

using Cat = SponsorCategory;

// A segment with its vote count, its bounds in the same units as the video's duration: the
// compositor's sponsor runs from 1440 to 1570 of its 1620. The lists below are not sorted by
// start, and some segments overlap (that video's outro starts at 1565).
Segment segment(SponsorCategory category, double start, double end, int64_t votes) {
    return Segment{category, start, end, votes};
}

// A comment under the creator's own name, always pinned, with whether it is hearted and how many
// replies it has; author, initials, text, likes and age come from comment().
Comment creator_comment(const Channel& creator, std::string initials, std::string text, uint64_t likes,
                        std::string time_ago, bool hearted, uint32_t replies) {
    Comment c = comment(creator.name, std::move(initials), std::move(text), likes, std::move(time_ago));
    c.pinned = true;
    c.hearted = hearted;
    c.replies = replies;
    return c;
}

// Takes the comment by value and returns it with its reply count set, so it can wrap a comment()
// call inside a list initializer.
Comment with_replies(Comment c, uint32_t replies) {
    c.replies = replies;
    return c;
}

// Order matters: videos() reads these by index, ch_studio at 0 through ch_lofi at 5, so a new
// creator goes at the end unless those indices change with it.
std::vector<Channel> creators() {
    return {
        channel("ch_studio", "Polygon Commons", "@polygoncommons", 1780000, true,
                "Open-source 3D creation: tutorials for every level, behind-the-scenes looks and the open films "
                "our community makes together."),
        channel("ch_metal", "Bare Metal Notes", "@baremetalnotes", 742000, true,
                "Systems programming, security and how computers really work, one layer at a time."),
        channel("ch_cosmos", "Small Big Questions", "@smallbigquestions", 22300000, true,
                "Animated explainers about science and space, for anyone who has ever looked up and wondered."),
        channel("ch_guard", "Metadata Matters", "@metadatamatters", 318000, true,
                "A non-profit site about data security and privacy: plain-language guides to protecting "
                "yourself online."),
        channel("ch_synth", "Waveform Essays", "@waveformessays", 980000, false,
                "Long-form video essays about music: how sounds are made, and why they move us."),
        channel("ch_lofi", "Quiet Loops", "@quietloops", 2100000, false,
                "A stream of calm beats that never stops. Put it on, breathe out, get things done."),
    };
}

// Needs at least six creators in the order creators() returns; fewer would index past the end.
// Each built video copies its creator's id, name and seed, so the result holds no references into
// ch.
std::vector<Video> videos(const std::vector<Channel>& ch) {
    const Channel& studio = ch[0];
    const Channel& metal = ch[1];
    const Channel& cosmos = ch[2];
    const Channel& guard = ch[3];
    const Channel& synth = ch[4];
    const Channel& lofi = ch[5];
    // Each VideoFacts is filled by position: id, site title, community title or std::nullopt,
    // views, published text, duration, two further texts, likes, segments, comments. Six videos
    // carry a community title and six do not. vid_lofi gives "Streaming" as its published text and
    // has an empty segment list. Three videos open their comments with a pinned creator comment.
    return {
        video(metal,
              {"vid_compositor",
               "I REWROTE My Window Compositor And It's 10x FASTER?!",
               "Rewriting a window compositor, with frame-time benchmarks",
               842000,
               "3 days ago",
               1620,
               "Programming",
               "We rewrite a small window compositor from scratch and measure frame times before and after. "
               "Every benchmark script is linked below.",
               48000,
               {segment(Cat::Intro, 0, 18, 412), segment(Cat::Sponsor, 1440, 1570, 1893),
                segment(Cat::Interaction, 540, 552, 233), segment(Cat::Outro, 1565, 1620, 188)},
               {creator_comment(metal, "BM",
                                "Every benchmark and profile is linked in the description. Which frame-time graph "
                                "surprised you most?",
                                2300, "3 days ago", true, 41),
                comment("frametime_fan", "FF", "The moment damage tracking halved the GPU time was beautiful.", 5400,
                        "3 days ago"),
                with_replies(comment("tty_wanderer", "TW", "Would love a follow-up on how input latency changed.", 1120,
                                     "2 days ago"),
                             7),
                comment("quiet_pixel", "QP",
                        "The sponsor segment was skipped automatically and I only noticed from the comments.", 880,
                        "1 day ago")}}),
        video(cosmos,
              {"vid_black_holes",
               "Black Holes ARE Dark Matter?! (Scientists STUNNED)",
               "Could primordial black holes be dark matter?",
               6400000,
               "1 week ago",
               700,
               "Science",
               "What if the missing mass of the universe is hiding in black holes formed just after the Big Bang? "
               "We look at the idea and the evidence for and against it.",
               312000,
               {segment(Cat::Sponsor, 410, 498, 4021), segment(Cat::SelfPromo, 560, 600, 1204),
                segment(Cat::Outro, 585, 612, 902)},
               {creator_comment(cosmos, "SB",
                                "Many of you asked for sources: they are all below. Thank you to the researchers "
                                "who checked our script!",
                                41000, "1 week ago", true, 120),
                comment("stargazer_42", "SG", "The animation of the early universe is stunning.", 12300, "6 days ago"),
                comment("orbit_otter", "OO", "Watched it three times and it still melts my brain, in a good way.", 8900,
                        "5 days ago")}}),
        video(studio, {"vid_donut",
                       "Beginner 3D Modelling Tutorial: Your First Donut",
                       std::nullopt,
                       3100000,
                       "2 months ago",
                       1500,
                       "Tutorial",
                       "Never opened a 3D program before? Start here: we model, shade and light a donut step by step.",
                       96000,
                       {segment(Cat::Intro, 0, 25, 600), segment(Cat::Interaction, 120, 134, 350)},
                       {comment("first_mesh", "FM", "My donut looks more like a bagel, but I'm proud of it.", 4100,
                                "1 month ago"),
                        comment("sprinkle_queen", "SQ", "The lighting chapter finally made it click for me.", 2050,
                                "3 weeks ago")}}),
        video(guard,
              {"vid_privacy",
               "Your Messaging App Is LYING To You!!",
               "Which messaging apps protect your metadata",
               1240000,
               "5 days ago",
               900,
               "Privacy",
               "Encryption hides what you say, but not always who you talk to or when. We compare how popular "
               "kinds of messaging apps handle metadata.",
               72000,
               {segment(Cat::Sponsor, 95, 180, 2210), segment(Cat::SelfPromo, 760, 810, 640),
                segment(Cat::Filler, 300, 360, 120)},
               {creator_comment(guard, "MM",
                                "Our full comparison table is free to read and share on our site. Corrections are "
                                "always welcome.",
                                9800, "5 days ago", false, 33),
                comment("cipher_sparrow", "CS", "Never thought about who can see when I'm online. Switching today.",
                        3300, "4 days ago")}}),
        video(synth,
              {"vid_synth",
               "How the Robot Voice Got From Jazz Records to Pop Radio",
               std::nullopt,
               2800000,
               "3 weeks ago",
               1100,
               "Music",
               "From telephone research labs to the dance floor: the story of the machines that taught "
               "instruments to talk.",
               145000,
               {segment(Cat::Sponsor, 720, 815, 1502), segment(Cat::MusicOfftopic, 0, 42, 880),
                segment(Cat::Outro, 980, 1024, 410)},
               {comment("tape_echo", "TE", "The vocoder history part deserves its own video.", 6700, "2 weeks ago"),
                comment("modular_moss", "MM", "Eighteen minutes that felt like five.", 3100, "1 week ago")}}),
        video(lofi,
              {"vid_lofi",
               "lofi beats to study and unwind to · around the clock",
               std::nullopt,
               41000000,
               "Streaming",
               7200,
               "Music",
               "Soft beats, rain on the window and nowhere to be. Stay as long as you like.",
               980000,
               {},
               {comment("night_owl_22", "NO", "Day fourteen of studying with this on. Exams next week!", 22000, "now"),
                comment("rain_on_glass", "RG", "Whoever picks these tracks: thank you.", 14500, "2 hours ago")}}),
        video(metal, {"vid_gpu",
                      "Your GPU Is NOT What You Think (Mind = BLOWN)",
                      "How a GPU is organised: cores, warps and memory",
                      534000,
                      "4 days ago",
                      480,
                      "Programming",
                      "A tour of graphics processor architecture: why thousands of small cores run in lockstep and how "
                      "memory keeps them fed.",
                      29000,
                      {segment(Cat::Intro, 0, 14, 210), segment(Cat::Sponsor, 300, 372, 940)},
                      {comment("shader_sam", "SS", "The warp scheduling diagram is the clearest one I've seen.", 1900,
                               "3 days ago")}}),
        video(cosmos,
              {"vid_solar",
               "What We Learned About the Solar System This Year",
               std::nullopt,
               9100000,
               "1 month ago",
               700,
               "Science",
               "New moons, a surprising ring and water where nobody expected it: a year of discoveries close to "
               "home.",
               420000,
               {segment(Cat::Sponsor, 480, 560, 3300), segment(Cat::Preview, 0, 30, 700)},
               {comment("comet_tail", "CT", "Hard to believe how much changed in a single year.", 18000,
                        "3 weeks ago")}}),
        video(metal, {"vid_fuse",
                      "I Built My OWN File System And It SYNCS EVERYTHING!",
                      "A peer-to-peer file system in user space",
                      188000,
                      "6 days ago",
                      720,
                      "Programming",
                      "We build a small peer-to-peer file system that runs in user space and keeps folders in sync "
                      "between machines.",
                      14000,
                      {segment(Cat::Sponsor, 600, 690, 510), segment(Cat::Interaction, 200, 210, 88)},
                      {comment("block_by_block", "BB", "Syncing through a user-space mount is such a clever trick.",
                               920, "5 days ago")}}),
        video(cosmos, {"vid_color",
                       "The Colour Your Brain Invents",
                       std::nullopt,
                       5200000,
                       "2 weeks ago",
                       360,
                       "Science",
                       "Some colours have no single wavelength at all. Here is how your brain mixes one up anyway.",
                       260000,
                       {segment(Cat::Sponsor, 240, 300, 1600)},
                       {comment("prism_kid", "PK", "I keep staring at the colour wheel trying to see it.", 7700,
                                "1 week ago")}}),
        video(synth, {"vid_amp",
                      "Designing Sound for a Stadium",
                      std::nullopt,
                      1100000,
                      "1 week ago",
                      800,
                      "Music",
                      "How engineers make a band sound right for eighty thousand people, from speaker arrays to delay "
                      "towers.",
                      58000,
                      {segment(Cat::Sponsor, 540, 620, 720), segment(Cat::Outro, 700, 740, 230)},
                      {comment("front_row_fi", "FR", "Never knew delay towers kept the back rows in time.", 2400,
                               "5 days ago")}}),
        video(guard,
              {"vid_compose",
               "STOP Using Your Desktop Like THIS!!",
               "Tiling window managers compared",
               670000,
               "2 days ago",
               960,
               "Tech",
               "Four tiling window managers side by side: how they lay out windows, how they are configured and "
               "who each one suits.",
               33000,
               {segment(Cat::Intro, 0, 20, 300), segment(Cat::Sponsor, 410, 500, 1100),
                segment(Cat::SelfPromo, 880, 920, 260)},
               {comment("tiling_tina", "TT", "Finally a fair comparison of the layout models.", 4900, "1 day ago")}}),
    };
}

}  // namespace

// Only the listed fields are set. seed takes a copy of id before id is moved from; with the two
// lines swapped, seed would copy a moved-from string.
Channel channel(std::string id, std::string name, std::string handle, uint64_t subscribers, bool verified,
                std::string description) {
    Channel c;
    c.seed = id;
    c.id = std::move(id);
    c.name = std::move(name);
    c.handle = std::move(handle);
    c.subscribers = subscribers;
    c.verified = verified;
    c.description = std::move(description);
    return c;
}

// Joins a creator and a video's facts into a Video; facts is taken by value so its strings and
// lists can be moved in.
Video video(const Channel& creator, VideoFacts facts) {
    Video v;
    // As in channel(), seed copies the id before the id is moved.
    v.seed = facts.id;
    v.id = std::move(facts.id);
    v.title = std::move(facts.title);
    // The community thumbnail flag follows the community title, set exactly when one was given; it
    // is read before the title is moved.
    v.dearrow_thumb = facts.dearrow_title.has_value();
    v.dearrow_title = std::move(facts.dearrow_title);
    // The creator's id, name and seed are copied, so the video names and links its creator without
    // a lookup in the channel list.
    v.channel_id = creator.id;
    v.channel_name = creator.name;
    v.channel_seed = creator.seed;
    v.views = facts.views;
    v.published = std::move(facts.published);
    v.duration = facts.duration;
    v.description = std::move(facts.description);
    v.likes = facts.likes;
    v.category = std::move(facts.category);
    v.sponsor = std::move(facts.sponsor);
    v.comments = std::move(facts.comments);
    return v;
}

// A comment with only author, initials, text, likes and age set; pinned, hearted and replies keep
// their defaults, which creator_comment and with_replies override.
Comment comment(std::string author, std::string initials, std::string text, uint64_t likes, std::string time_ago) {
    Comment c;
    c.author = std::move(author);
    c.initials = std::move(initials);
    c.text = std::move(text);
    c.likes = likes;
    c.time_ago = std::move(time_ago);
    return c;
}

// Starts from Catalogue::empty, so every field not set here keeps its empty value; the model opens
// on the home route with the default settings and profile.
Catalogue catalogue() {
    Catalogue c = Catalogue::empty();
    c.route = Route::home();
    // Channels are assigned first because videos() reads them from the catalogue's own list.
    c.channels = creators();
    c.videos = videos(c.channels);
    // Ids of three sample creators; ch_guard, ch_synth and ch_lofi are not subscribed.
    c.subscriptions = {"ch_metal", "ch_cosmos", "ch_studio"};
    c.profile = std::string(k_default_profile);
    // Both ids name sample videos, so lookups by id find them, as the search index's watch history
    // section needs.
    c.history = {"vid_black_holes", "vid_donut"};
    c.settings = default_settings();
    // Dislike counts keyed by video id for five of the twelve videos; the other seven have no
    // entry.
    c.dislikes = {
        {"vid_compositor", 1240}, {"vid_black_holes", 8400}, {"vid_donut", 2300},
        {"vid_privacy", 3050},    {"vid_gpu", 410},
    };
    // The source status names the data as offline samples; nothing in this file contacts a source.
    c.source = SourceStatus{"offline — sample data", false};
    return c;
}

}  // namespace reko::sample

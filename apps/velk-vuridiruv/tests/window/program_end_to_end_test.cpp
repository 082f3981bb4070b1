// The whole program as a person uses it: started as a process with a fresh
// home, driven only with keys and the mouse on the test display, judged by
// what it writes to disk and by what the screen shows. A flow is picked in
// the header's selector and run to its result; a run that asks a question is
// answered and continues its trace; a step is dragged below the others and
// the new order is saved; a flow file named on the command line is shown at
// start, a missing one reported, and the installed program opens a flow file
// that the desktop hands it; the window comes back with the size and place
// it had when it was closed. Screenshots are kept in VELK_SHOTS_DIR
// (default: the temporary directory) for a person to look at.
//
// Where the page's controls are is read off the screen, as a person would:
// the run button is the rightmost button in the accent colour in the header,
// step boxes are the wide areas of their category's fill colour.

#include "program_driver.hpp"
#include "velk/base/json/json_value.hpp"
#include "velk/base/json/json_writer.hpp"
#include "velk/parser/load_flow.hpp"
#include "velk/runtime/flow_space.hpp"
#include "velk/runtime/manifest.hpp"
#include "velk/runtime/trace.hpp"
#include "window_test_support.hpp"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velk::shell::testing {
namespace {

namespace fs = std::filesystem;

// Lets the program take in what was just sent before the next input; it
// paces the input, nothing is measured by it.
void settle() {
    std::this_thread::sleep_for(150ms);
}

// The page's colours in the light theme.
constexpr Rgb accent{0x00, 0x71, 0xc5};
constexpr Rgb set_step_fill{0xe2, 0xe8, 0xf0};
constexpr Rgb compose_step_fill{0xe9, 0xd5, 0xff};
constexpr Rgb answer_button{0xea, 0x58, 0x0c};
constexpr Rgb error_text{0xef, 0x44, 0x44};

// The enabled run button, in picture coordinates: the rightmost area of the
// accent colour in the top `band` rows (the button is the last item of the
// header; a disabled one is faded and has no pixel of the pure colour). The
// area must be filled like a button: the selected pane tab below the header
// has only its outline and text in that colour, and a tab taken for the
// button while the flow still loads would be clicked in vain.
std::optional<Rect> run_button(const Shot& shot, int band = 140) {
    int right = -1;
    for (int y = 0; y < std::min(band, shot.height()); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.at(x, y) == accent)
                right = std::max(right, x);
    if (right < 0)
        return std::nullopt;
    int top = shot.height(), bottom = -1, left = right;
    long filled = 0;
    for (int y = 0; y < std::min(band, shot.height()); ++y)
        for (int x = std::max(0, right - 60); x <= right; ++x)
            if (shot.at(x, y) == accent) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                ++filled;
            }
    const Rect area{left, top, right - left + 1, bottom - top + 1};
    if (area.height < 16 || filled * 2 < static_cast<long>(area.width) * area.height)
        return std::nullopt;
    return area;
}

// Whether some row of the picture holds `length` pixels of `colour` side by side.
bool has_stretch_of(const Shot& shot, Rgb colour, int length) {
    for (int y = 0; y < shot.height(); ++y) {
        int run = 0;
        for (int x = 0; x < shot.width(); ++x) {
            run = shot.at(x, y) == colour ? run + 1 : 0;
            if (run >= length)
                return true;
        }
    }
    return false;
}

// The boxes filled with `fill`, top to bottom: rows holding a long stretch of
// the colour, gathered into bands of at least 30 rows (a one-pixel border
// line of the same colour is no box; the text of a box only shortens the
// stretches of its rows).
std::vector<Rect> boxes_of(const Shot& shot, Rgb fill) {
    struct Row {
        int y, left, right;
    };
    std::vector<Row> rows;
    for (int y = 0; y < shot.height(); ++y) {
        int best_left = 0, best_length = 0, run = 0;
        for (int x = 0; x < shot.width(); ++x) {
            run = shot.at(x, y) == fill ? run + 1 : 0;
            if (run > best_length) {
                best_length = run;
                best_left = x - run + 1;
            }
        }
        if (best_length >= 150)
            rows.push_back({y, best_left, best_left + best_length - 1});
    }
    std::vector<Rect> boxes;
    std::size_t first = 0;
    for (std::size_t i = 1; i <= rows.size(); ++i) {
        if (i < rows.size() && rows[i].y - rows[i - 1].y <= 20)
            continue;
        if (first < i) {
            const int top = rows[first].y;
            const int bottom = rows[i - 1].y;
            int left = rows[first].left, right = rows[first].right;
            for (std::size_t k = first; k < i; ++k) {
                left = std::min(left, rows[k].left);
                right = std::max(right, rows[k].right);
            }
            if (bottom - top + 1 >= 30)
                boxes.push_back({left, top, right - left + 1, bottom - top + 1});
        }
        first = i;
    }
    return boxes;
}

fs::path shots_dir() {
    const char* dir = std::getenv("VELK_SHOTS_DIR");
    return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::temp_directory_path();
}

// One start of the program on a home of its own: the flows folder is filled
// before the start; the main window is found, focused and its page has
// listed the flows.
class Session {
public:
    explicit Session(const fs::path& home) : home_(home) {}

    [[nodiscard]] fs::path flows_dir() const { return home_ / "Documents" / "VELK" / "Flows"; }
    // What the next start hands the program on its command line, and the
    // folder it starts in (empty: this test program's).
    void hand_over(std::vector<std::string> arguments, fs::path working_dir = {}) {
        arguments_ = std::move(arguments);
        working_dir_ = std::move(working_dir);
    }
    // For a failure message: the program's error stream, and the screen as
    // it is now, kept as a picture.
    [[nodiscard]] std::string log() const {
        std::string text =
            "errors of the program: " + app::testing::read_file(home_ / "stderr.txt");
        if (!window_.empty()) {
            const fs::path png = shots_dir() / "velk-end-to-end-failure.png";
            shot().save(png);
            text += "; the screen is kept in " + png.string();
        }
        return text;
    }

    // Starts the program and waits until its window of `width` by `height`
    // is shown and its page listed the flows (that writes the demo flows).
    ::testing::AssertionResult start(int width = 1200, int height = 800) {
        // The error stream of every start is kept, one after the other.
        program_.emplace(Launch{.arguments = arguments_,
                                .environment = home_environment(home_),
                                .working_dir = working_dir_,
                                .stderr_file = home_ / "stderr.txt",
                                .append_stderr = true});
        if (!program_->started())
            return ::testing::AssertionFailure() << "the program did not start";
        const bool shown = wait_until(
            [&] {
                const auto ids = windows_of(program_->pid());
                if (ids.size() != 1)
                    return false;
                window_ = ids.front();
                rect_ = geometry_of_window(window_);
                return rect_.width == width && rect_.height == height;
            },
            patience);
        if (!shown)
            return ::testing::AssertionFailure()
                   << "no " << width << "x" << height << " window (last seen " << rect_.width << "x"
                   << rect_.height << "); " << log();
        const fs::path demo = flows_dir() / "hello-velk.velm";
        if (!wait_until([&] { return fs::exists(demo); }, patience))
            return ::testing::AssertionFailure() << "the page never listed the flows; " << log();
        focus();
        return ::testing::AssertionSuccess();
    }

    void focus() const { xdotool("windowfocus --sync " + window_); }

    [[nodiscard]] Shot shot() const { return Shot(rect_); }

    // Moves the pointer to picture point (x, y) of the window.
    void point_at(int x, int y) const {
        xdotool("mousemove " + std::to_string(rect_.x + x) + " " + std::to_string(rect_.y + y));
        settle();
    }

    // Picks the flow whose listed name starts with `name` in the header's
    // selector: Tab reaches the selector first, typing chooses the entry.
    // Whether the flow came up: the run button is enabled then.
    ::testing::AssertionResult pick_flow(const std::string& name) const {
        focus();
        xdotool("key Tab");
        settle();
        xdotool("type --delay 60 " + name);
        if (!wait_until([&] { return run_button(shot()).has_value(); }, patience))
            return ::testing::AssertionFailure()
                   << "picking \"" << name << "\" enabled no run button; " << log();
        // The rest of the typed name may still be on its way to the page: a
        // click meanwhile can open the selector's list instead of pressing
        // the button.
        wait_for_still();
        return ::testing::AssertionSuccess();
    }

    // Waits until the window's picture stopped changing (the page took in
    // what was sent); at most `patience`, after which the test goes on.
    void wait_for_still() const {
        std::optional<Shot> last;
        wait_until(
            [&] {
                Shot now = shot();
                const bool still = last && last->same_as(now);
                last.emplace(std::move(now));
                return still;
            },
            patience);
    }

    ::testing::AssertionResult click_run() const {
        const auto button = run_button(shot());
        if (!button)
            return ::testing::AssertionFailure() << "no enabled run button; " << log();
        // From outside the button, so that the web view sees the pointer arrive.
        const auto arrive = [&] {
            point_at(button->x - 40, button->centre_y() + 200);
            point_at(button->x + button->width - 12, button->centre_y());
        };
        arrive();
        // The button lightens under the pointer once the page has taken the
        // pointer in; only then is the click pressed, as a person would. A
        // page that has not shown it for a while gets the pointer arriving
        // anew, as a person would move the mouse again.
        int looks = 0;
        const auto lightened = [&] {
            if (++looks % 20 == 0)
                arrive();
            const Shot now = shot();
            for (int y = button->y; y < button->y + button->height; ++y)
                for (int x = button->x; x < button->x + button->width; ++x)
                    if (now.at(x, y) == accent)
                        return false;
            return true;
        };
        if (!wait_until(lightened, patience))
            return ::testing::AssertionFailure()
                   << "the run button never showed the pointer over it (pointer: "
                   << xdotool("getmouselocation") << "); " << log();
        xdotool("click 1");
        settle();
        return ::testing::AssertionSuccess();
    }

    // Chooses the last item of the first menu (Quit) from the keyboard: F10
    // opens the menu, Up goes round to its end.
    void quit_from_menu() const {
        focus();
        xdotool("key F10");
        const bool opened =
            wait_until([&] { return windows_of(program_->pid()).size() == 2; }, patience);
        if (opened) {
            xdotool("key Up");
            settle();
            xdotool("key Return");
        }
    }

    [[nodiscard]] Program& program() { return *program_; }
    [[nodiscard]] const std::string& window() const { return window_; }
    [[nodiscard]] const Rect& rect() const { return rect_; }

    // Ends the program (killed when it still runs) before another start.
    void stop() { program_.reset(); }

private:
    fs::path home_;
    std::vector<std::string> arguments_;
    fs::path working_dir_;
    std::optional<Program> program_;
    std::string window_;
    Rect rect_;
};

// The first manifest entry of `runs` once its status is `status`.
std::optional<ManifestEntry> wait_for_run(const fs::path& runs, const std::string& status) {
    std::optional<ManifestEntry> found;
    wait_until(
        [&] {
            const auto manifest = read_manifest(runs);
            if (manifest && manifest->size() == 1 && manifest->front().status == status)
                found = manifest->front();
            return found.has_value();
        },
        patience);
    return found;
}

std::string member_json(const json::JsonValue& object, std::string_view name) {
    const json::JsonValue* value = object.find(name);
    return value != nullptr ? json::write_json(*value) : std::string("<missing>");
}

// The ids of the flow's elements in order, read with the loader that shows
// and saves flows.
std::vector<std::string> element_ids(const fs::path& flow) {
    const auto loaded = load_flow(app::testing::read_file(flow));
    std::vector<std::string> ids;
    if (loaded)
        for (const auto& element : loaded->elements)
            ids.push_back(element.id);
    return ids;
}

TEST(EndToEnd, TheGermanDemoPickedAndRunShowsItsResultAndRecordsTheRun) {
    app::testing::TempHome home;
    Session session(home.path());
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.pick_flow("hello-velk"));
    // The demo's compose step is the only box of its colour.
    ASSERT_TRUE(wait_until([&] { return boxes_of(session.shot(), compose_step_fill).size() == 1; },
                           patience))
        << "the demo's diagram is not shown; " << session.log();
    const double plain = session.shot().mean_brightness();

    ASSERT_TRUE(session.click_run());
    const fs::path runs = open_flow_space(session.flows_dir() / "hello-velk.velm").runs_dir;
    const auto entry = wait_for_run(runs, "ok");
    ASSERT_TRUE(entry.has_value())
        << "no finished run in " << runs << ": " << app::testing::read_file(runs / "manifest.json")
        << "; " << session.log();
    EXPECT_EQ(entry->flow_id, "demo.hello-velk");
    ASSERT_TRUE(entry->file.has_value());
    EXPECT_TRUE(fs::is_regular_file(runs / *entry->file)) << *entry->file;

    const auto trace = read_trace(runs, entry->run_id);
    ASSERT_TRUE(trace.has_value()) << trace.error();
    EXPECT_EQ(trace->status, "ok");
    EXPECT_EQ(trace->flow_id, "demo.hello-velk");
    EXPECT_TRUE(trace->finished_at.has_value());
    EXPECT_EQ(*entry->file, trace_file_name(*trace));
    ASSERT_EQ(trace->records.size(), 6U);
    for (std::size_t i = 0; i < trace->records.size(); ++i)
        EXPECT_EQ(trace->records[i].seq, i);
    const json::JsonValue& last = trace->records.back().context_state;
    const json::JsonValue* result = last.find("result");
    ASSERT_NE(result, nullptr) << json::write_json(last);
    EXPECT_EQ(member_json(*result, "engine"), R"("VELK")");
    EXPECT_EQ(member_json(*result, "version"), R"("0.1.0")");
    EXPECT_EQ(member_json(*result, "count"), "4");
    // A sum is a number of either kind.
    EXPECT_THAT(member_json(*result, "sum"), ::testing::AnyOf("100", "100.0"));

    // The result dialog's backdrop darkens the window around its card.
    const bool dialog =
        wait_until([&] { return session.shot().mean_brightness() < plain * 0.9; }, patience);
    const fs::path png = shots_dir() / "velk-end-to-end-result.png";
    session.shot().save(png);
    EXPECT_TRUE(dialog) << "no result dialog over the window; see " << png << "; " << session.log();
}

TEST(EndToEnd, AQuestionAnsweredInTheWindowContinuesTheSameTrace) {
    app::testing::TempHome home;
    Session session(home.path());
    const fs::path flow = session.flows_dir() / "frage.velm";
    app::testing::write_file(flow, "flow test.frage 1\n"
                                   "  schemaVersion 1\n"
                                   "set gruss = \"Hallo\"\n"
                                   "await name \"Wie heisst du?\"\n"
                                   "set fertig = true\n");
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.pick_flow("frage"));
    ASSERT_TRUE(session.click_run());

    const fs::path runs = open_flow_space(flow).runs_dir;
    const auto paused = wait_for_run(runs, "awaiting");
    ASSERT_TRUE(paused.has_value())
        << "no paused run: " << app::testing::read_file(runs / "manifest.json") << "; "
        << session.log();
    auto trace = read_trace(runs, paused->run_id);
    ASSERT_TRUE(trace.has_value()) << trace.error();
    EXPECT_FALSE(trace->finished_at.has_value());
    ASSERT_EQ(trace->records.size(), 1U);
    EXPECT_EQ(trace->records[0].seq, 0U);

    // The question's field has the focus once it is shown (with its orange
    // answer button): the answer is typed and sent with Enter, blanks around
    // it dropped.
    ASSERT_TRUE(
        wait_until([&] { return has_stretch_of(session.shot(), answer_button, 40); }, patience))
        << "the question is not shown; " << session.log();
    session.wait_for_still();
    session.shot().save(shots_dir() / "velk-end-to-end-await.png");
    xdotool("type --delay 60 ' Ada '");
    xdotool("key Return");
    const auto finished = wait_for_run(runs, "ok");
    ASSERT_TRUE(finished.has_value())
        << "the answer did not finish the run: " << app::testing::read_file(runs / "manifest.json")
        << "; " << session.log();
    EXPECT_EQ(finished->run_id, paused->run_id);
    trace = read_trace(runs, paused->run_id);
    ASSERT_TRUE(trace.has_value()) << trace.error();
    EXPECT_EQ(trace->status, "ok");
    EXPECT_TRUE(trace->finished_at.has_value());
    ASSERT_EQ(trace->records.size(), 3U);
    for (std::size_t i = 0; i < trace->records.size(); ++i)
        EXPECT_EQ(trace->records[i].seq, i);
    const json::JsonValue& last = trace->records.back().context_state;
    EXPECT_EQ(member_json(last, "name"), R"("Ada")");
    EXPECT_EQ(member_json(last, "gruss"), R"("Hallo")");
    EXPECT_EQ(member_json(last, "fertig"), "true");
    // One trace file for the run, paused and continued.
    std::size_t traces = 0;
    for (const auto& file : fs::directory_iterator(runs))
        traces += file.path().extension() == ".velktrace" ? 1 : 0;
    EXPECT_EQ(traces, 1U);
}

TEST(EndToEnd, AStepDraggedBelowTheOthersIsSavedInItsNewPlace) {
    app::testing::TempHome home;
    Session session(home.path());
    const fs::path flow = session.flows_dir() / "reihenfolge.velm";
    app::testing::write_file(flow, "flow test.reihenfolge 1\n"
                                   "  schemaVersion 1\n"
                                   "set a = 1\n"
                                   "  label \"Erster Schritt\"\n"
                                   "set b = 2\n"
                                   "  label \"Zweiter Schritt\"\n"
                                   "set c = 3\n"
                                   "  label \"Dritter Schritt\"\n");
    const std::vector<std::string> stored = element_ids(flow);
    ASSERT_EQ(stored.size(), 3U);
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(session.pick_flow("reihenfolge"));

    std::vector<Rect> boxes;
    ASSERT_TRUE(wait_until(
        [&] { return (boxes = boxes_of(session.shot(), set_step_fill)).size() == 3; }, patience))
        << "not three step boxes on the screen but " << boxes.size() << "; " << session.log();
    // The boxes stand one under the other with equal steps.
    EXPECT_NEAR(boxes[1].y - boxes[0].y, boxes[2].y - boxes[1].y, 3);
    // The pointer rests beside the boxes, where it hovers over none of them,
    // before and after the drag.
    const int aside_x = std::max(boxes[0].x - 40, 1);
    const int aside_y = boxes[0].centre_y();
    session.point_at(aside_x, aside_y);
    const Shot before = session.shot();

    // The first box pressed, pulled down past the third in small steps, let go
    // on the third.
    const int x = boxes[0].centre_x();
    session.point_at(x, boxes[0].centre_y());
    xdotool("mousedown 1");
    settle();
    for (int y = boxes[0].centre_y() + 8; y < boxes[2].centre_y(); y += 16)
        session.point_at(x, y);
    session.point_at(x, boxes[2].centre_y());
    xdotool("mouseup 1");
    session.point_at(aside_x, aside_y);

    // The diagram is drawn anew in the new order. While the drag goes on the
    // dragged box is faded, so fewer boxes show; once it is let go the boxes
    // slide back to their places and keep their old text until the moved
    // order arrives. So the new order is there when the picture holds still
    // with the three boxes in their places and the first one's text changed.
    const auto in_place = [&](const std::vector<Rect>& now) {
        if (now.size() != boxes.size())
            return false;
        for (std::size_t i = 0; i < now.size(); ++i)
            if (std::abs(now[i].x - boxes[i].x) > 1 || std::abs(now[i].y - boxes[i].y) > 1)
                return false;
        return true;
    };
    std::optional<Shot> last;
    const bool redrawn = wait_until(
        [&] {
            Shot now = session.shot();
            const bool steady = last && last->same_as(now) &&
                                in_place(boxes_of(now, set_step_fill)) &&
                                !before.same_within(now, boxes[0]);
            last.emplace(std::move(now));
            return steady;
        },
        patience);
    ASSERT_TRUE(redrawn) << "the drag did not redraw the boxes in a new order; " << session.log();

    session.focus();
    xdotool("key ctrl+s");
    const std::vector<std::string> expected = {stored[1], stored[2], stored[0]};
    std::vector<std::string> saved;
    const bool written =
        wait_until([&] { return (saved = element_ids(flow)) == expected; }, patience);
    session.wait_for_still();
    const fs::path png = shots_dir() / "velk-end-to-end-reorder.png";
    session.shot().save(png);
    ASSERT_TRUE(written) << "the saved order is not the dragged one: "
                         << app::testing::read_file(flow) << "; see " << png << "; "
                         << session.log();
    // Saved in place as plain flow language, the labels kept.
    const std::string text = app::testing::read_file(flow);
    EXPECT_TRUE(text.starts_with("flow test.reihenfolge")) << text;
    EXPECT_LT(text.find("Zweiter Schritt"), text.find("Erster Schritt")) << text;
    EXPECT_LT(text.find("Dritter Schritt"), text.find("Erster Schritt")) << text;
}

TEST(EndToEnd, AFlowFileNamedOnTheCommandLineIsShownAtStart) {
    app::testing::TempHome home;
    Session session(home.path());
    // Outside the flows folder, so only the command line can bring it up,
    // and named relative to the folder the program starts in, as a file
    // manager or a shell may hand it over.
    app::testing::write_file(home.path() / "elsewhere" / "Handed Over.VELM", "flow test.handed 1\n"
                                                                             "  schemaVersion 1\n"
                                                                             "set a = 1\n"
                                                                             "set b = 2\n");
    session.hand_over({"elsewhere/Handed Over.VELM"}, home.path());
    ASSERT_TRUE(session.start());
    std::vector<Rect> boxes;
    const bool shown = wait_until(
        [&] { return (boxes = boxes_of(session.shot(), set_step_fill)).size() == 2; }, patience);
    const fs::path png = shots_dir() / "velk-end-to-end-handed-over.png";
    session.shot().save(png);
    ASSERT_TRUE(shown) << "the handed-over flow's two steps are not shown but " << boxes.size()
                       << " boxes; see " << png << "; " << session.log();
    // Shown as a flow that can be run, not a picture left over.
    EXPECT_TRUE(run_button(session.shot()).has_value()) << "see " << png;
}

TEST(EndToEnd, AMissingFileNamedOnTheCommandLineIsReportedInTheWindow) {
    app::testing::TempHome home;
    Session session(home.path());
    const fs::path missing = home.path() / "gone" / "missing.velm";
    session.hand_over({missing.string()});
    ASSERT_TRUE(session.start());
    // The tool-error dialog writes the error in its colour; nothing else on
    // a page without a flow has it.
    const bool reported =
        wait_until([&] { return has_stretch_of(session.shot(), error_text, 2); }, patience);
    const fs::path png = shots_dir() / "velk-end-to-end-missing.png";
    session.shot().save(png);
    EXPECT_TRUE(reported) << "no load error shown; see " << png << "; " << session.log();
    EXPECT_EQ(session.program().wait(0ms), -1) << "the program ended; " << session.log();
}

// A process this test did not start itself but must end: killed and left
// to its parent when this goes away.
struct KillOnExit {
    pid_t pid = -1;
    ~KillOnExit() {
        if (pid > 0)
            ::kill(pid, SIGKILL);
    }
};

// A double click in a file manager: the program installed as `make install`
// does it, the desktop's databases refreshed, and the file opened with the
// desktop's default handler (gio open, which file managers share).
TEST(EndToEnd, AnInstalledProgramOpensAFlowFileTheDesktopHandsIt) {
    for (const char* tool : {"gio", "update-mime-database", "update-desktop-database"})
        if (!GCharPtr(g_find_program_in_path(tool)))
            GTEST_SKIP() << tool << " is not installed";
    app::testing::TempHome home;
    const fs::path prefix = home.path() / "installed";
    const fs::path errors = home.path() / "stderr.txt";
    const auto run = [&](const std::string& path, std::vector<std::string> arguments,
                         std::vector<std::string> environment) {
        Program program({.path = path,
                         .arguments = std::move(arguments),
                         .environment = std::move(environment),
                         .stderr_file = errors,
                         .append_stderr = true});
        return program.wait(patience);
    };
    ASSERT_EQ(run(VELK_CMAKE_COMMAND, {"--install", VELK_BUILD_TREE, "--prefix", prefix.string()},
                  home_environment(home.path())),
              0)
        << app::testing::read_file(errors);
    ASSERT_EQ(run("/bin/bash",
                  {std::string(VELK_SOURCE_TREE) + "/scripts/refresh-desktop-databases.sh",
                   prefix.string()},
                  home_environment(home.path())),
              0)
        << app::testing::read_file(errors);

    const fs::path flow = home.path() / "Zugestellt.velm";
    app::testing::write_file(flow, "flow test.zugestellt 1\n"
                                   "  schemaVersion 1\n"
                                   "set a = 1\n"
                                   "set b = 2\n");
    // The desktop of someone who installed into `prefix`: its programs on
    // the PATH, its data among the desktop's data folders.
    std::vector<std::string> desktop = home_environment(home.path());
    std::erase_if(desktop, [](const std::string& entry) {
        return entry.starts_with("PATH=") || entry.starts_with("XDG_DATA_DIRS=");
    });
    const char* path = std::getenv("PATH");
    desktop.push_back("PATH=" + (prefix / "bin").string() + ":" + (path != nullptr ? path : ""));
    desktop.push_back("XDG_DATA_DIRS=" + (prefix / "share").string() +
                      ":/usr/local/share:/usr/share");
    const GCharPtr gio(g_find_program_in_path("gio"));
    ASSERT_EQ(run(gio.get(), {"open", flow.string()}, desktop), 0)
        << app::testing::read_file(errors);

    // The program that gio started is no child of this test: its window is
    // found by its class, its process by the window.
    KillOnExit started;
    std::string window;
    Rect rect;
    const bool shown = wait_until(
        [&] {
            for (const std::string& id : windows_of_class("velk-vuridiruv")) {
                rect = geometry_of_window(id);
                if (rect.width == 1200 && rect.height == 800) {
                    window = id;
                    return true;
                }
            }
            return false;
        },
        patience);
    ASSERT_TRUE(shown) << "no window of the installed program; errors: "
                       << app::testing::read_file(errors);
    started.pid = pid_of_window(window);
    std::vector<Rect> boxes;
    const bool drawn = wait_until(
        [&] { return (boxes = boxes_of(Shot(rect), set_step_fill)).size() == 2; }, patience);
    const fs::path png = shots_dir() / "velk-end-to-end-double-click.png";
    Shot(rect).save(png);
    EXPECT_TRUE(drawn) << "the opened flow's two steps are not shown but " << boxes.size()
                       << " boxes; see " << png << "; errors: " << app::testing::read_file(errors);
}

TEST(EndToEnd, TheWindowComesBackWithTheSizeAndPlaceItWasClosedWith) {
    app::testing::TempHome home;
    Session session(home.path());
    ASSERT_TRUE(session.start());
    xdotool("windowsize --sync " + session.window() + " 1000 700");
    xdotool("windowmove --sync " + session.window() + " 150 120");
    ASSERT_TRUE(wait_until(
        [&] {
            const Rect r = geometry_of_window(session.window());
            return r.width == 1000 && r.height == 700 && r.x == 150 && r.y == 120;
        },
        patience))
        << "the window did not take the new size and place";
    const Rect closed = geometry_of_window(session.window());

    session.quit_from_menu();
    ASSERT_TRUE(session.program().wait(patience) != -1)
        << "Quit in the file menu did not end the program; " << session.log();
    const std::string config = app::testing::read_file(home.config_file());
    EXPECT_NE(config.find("\"width\": 1000"), std::string::npos) << config;
    EXPECT_NE(config.find("\"height\": 700"), std::string::npos) << config;
    session.stop();

    ASSERT_TRUE(session.start(1000, 700)) << app::testing::read_file(home.config_file());
    // At the place it had, too.
    EXPECT_EQ(session.rect().x, closed.x);
    EXPECT_EQ(session.rect().y, closed.y);
}

} // namespace
} // namespace velk::shell::testing

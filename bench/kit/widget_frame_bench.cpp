// A frame of kit widgets against the same count of Dear ImGui's own.
//   kit frame     N each of show_button, toggle_row, channel_strip (the fader
//                 control) and progress_bar in one harness frame
//   imgui frame   N each of Button, Checkbox, SliderFloat and ProgressBar in
//                 one ImGui frame (NewFrame to Render, no backend)
//   ratio         kit / imgui time per frame, measured back to back
//   menu frame    a menu bar of six headings with one menu of 20 rows open
//                 (icons, shortcuts), against ImGui's six buttons and a
//                 popup of 20 MenuItems, and their ratio
//   fields frame  the same for the text and value fields: N each of
//                 search_field, number_field, select_dropdown_index and a
//                 secret masked_text_field, against InputTextWithHint,
//                 DragScalar, BeginCombo/EndCombo and a password InputText
//   kit frame with overlays
//                 the kit frame under an open, settled modal (header, body
//                 and footer) and a stack of four toasts
//
// The harness records shapes without tessellating them, while ImGui's
// widgets write their vertices as they go: the kit figure leaves out the
// renderer's tessellation of the recorded shapes.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <string>
#include <vector>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/channel_strip.hpp"
#include "kit/tessel/components/masked_field.hpp"
#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/components/number_field.hpp"
#include "kit/tessel/components/progress_bar.hpp"
#include "kit/tessel/components/search_field.hpp"
#include "kit/tessel/components/select.hpp"
#include "kit/tessel/components/toast_stack.hpp"
#include "kit/tessel/components/toggle_row.hpp"
#include "kit/tessel/menu/menu_bar.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace {

using namespace tessel;

constexpr int per_kind = 100;  // 400 widgets a frame

// Holds the harness and the widgets' data across frames, so that a timed run() covers drawing and
// not the building of labels and toasts.
struct KitFrame {
  Harness h{HarnessSpec{.screen_size = {4000, 4000}}};
  std::vector<float> values = std::vector<float>(per_kind, 1.0f);
  std::vector<char> flags = std::vector<char>(per_kind, 0);
  std::vector<std::string> labels;
  bool overlays = false;
  std::vector<Toast> toasts;

  // The labels and toasts are filled before the first run(), because widgets() indexes labels for
  // each row.
  explicit KitFrame(bool with_overlays = false) : overlays(with_overlays) {
    for (int i = 0; i < per_kind; ++i) labels.push_back("Item " + std::to_string(i));
    // The four toasts share their text but differ in number and tone: i = 0 gives 1 for both, i =
    // 3 gives 4.
    for (std::uint64_t i = 0; i < 4; ++i) {
      toasts.push_back({std::nullopt, std::nullopt, "Transcribed 212 bass notes", i + 1,
                        static_cast<NoticeTone>(i + 1), true});
    }
    // Past the modal's and the stack's first, measuring frames.
    for (int i = 0; i < 4; ++i) run();
  }
  // Draws one frame: the panel with its widgets first, then, only with overlays set, the modal and
  // the toast stack in the same pass.
  void run() {
    h.run([&](Context& ctx) {
      show_central_panel(ctx, Id::from_text("bench"), Color32{}, [&](Region& r) { widgets(r); });
      if (!overlays) return;
      ModalSpec spec;
      spec.id = Id::from_text("bench-modal");
      spec.title = "Export";
      spec.subtitle = "Tablature, MIDI and stems";
      spec.icon = 64;
      spec.badge_tone = NoticeTone::Info;
      spec.present_at_once = true;
      show_modal(
          ctx, spec,
          [&](Region& body) {
            // Reuses the first eight row labels, so per_kind must not drop below 8.
            for (int i = 0; i < 8; ++i) show_button(body, {.label = labels[static_cast<std::size_t>(i)]});
          },
          [&](Region& footer) { show_button(footer, {.label = "Export", .variant = ButtonVariant::Primary}); });
      ToastStack stack;
      stack.id = Id::from_text("bench-toasts");
      show_toast_stack(ctx, stack, toasts);
    });
  }
  void widgets(Region& r) {
    {
      // The theme is applied on each pass, so its cost is part of the kit's frame time.
      apply_appearance(ThemeSetting::make(true, false, 2, 0), r);
      for (int i = 0; i < per_kind; ++i) {
        const IdScope scope(r, static_cast<std::uint64_t>(i));  // as PushID(i) on the ImGui side
        show_button(r, {.label = labels[i]});
        // The toggle works on a local copy that is not written back, so each frame starts from the
        // same state. The ImGui checkbox is handled the same way.
        bool on = flags[i] != 0;
        {
          const IdScope toggles(r, "toggle");  // the button beside it has the same label
          toggle_row({labels[i], &on, ControlSize::Auto, 1}, r);
        }
        StripConfig s;
        // Numbered from 1, so row 0 gets id 1 and row 99 gets id 100.
        s.id = static_cast<std::uint64_t>(i + 1);
        s.label = labels[i];
        // The strip receives the address of the stored value, so the vector must not be resized
        // while the frame is being drawn.
        s.value = &values[i];
        s.meter = 0.5f;
        s.solo = false;
        s.mute = false;
        channel_strip(s, r);
        progress_bar(ProgressConfig(labels[i], 0.5f), r);
      }
    }
  }
};

// The ImGui counterpart of KitFrame, with equal row counts, labels and starting values. It owns
// its context from constructor to destructor, so it must not be copied: two copies would destroy
// the same context.
struct ImguiFrame {
  ImGuiContext* ctx = nullptr;
  std::vector<float> values = std::vector<float>(per_kind, 1.0f);
  std::vector<char> flags = std::vector<char>(per_kind, 0);
  std::vector<std::string> labels;
  double time = 0.0;

  ImguiFrame() {
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);  // CreateContext keeps the harness context current
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {4000, 4000};
    // A null name stops ImGui from loading and saving its settings file, which keeps disk access
    // and the state of earlier runs out of the timing.
    io.IniFilename = nullptr;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Requesting the pixels builds the font atlas, a job a rendering backend would otherwise
    // trigger. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    for (int i = 0; i < per_kind; ++i) labels.push_back("Item " + std::to_string(i));
    run();
  }
  ~ImguiFrame() { ImGui::DestroyContext(ctx); }
  void run() {
    // ImGui's functions act on whichever context is current, and another may have been selected
    // since the last call, so each frame selects its own.
    ImGui::SetCurrentContext(ctx);
    // No platform backend supplies the elapsed time here; a fixed 60 Hz step also keeps the frames
    // alike.
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({4000, 4000});
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    for (int i = 0; i < per_kind; ++i) {
      // The "##gain" label repeats on each row, so the pushed index is what gives each slider its
      // own id.
      ImGui::PushID(i);
      ImGui::Button(labels[i].c_str());
      bool on = flags[i] != 0;
      ImGui::Checkbox(labels[i].c_str(), &on);
      ImGui::SliderFloat("##gain", &values[i], 0.0f, 2.0f);
      ImGui::ProgressBar(0.5f);
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::Render();
  }
};

constexpr int fields_per_kind = 50;  // 200 fields a frame

// Keeps the edited texts, numbers and selections between frames, since the fields take pointers
// into these vectors.
struct KitFieldsFrame {
  Harness h{HarnessSpec{.screen_size = {4000, 4000}}};
  std::vector<std::string> queries = std::vector<std::string>(fields_per_kind, "bass");
  std::vector<std::string> secrets = std::vector<std::string>(fields_per_kind, "hunter2");
  std::vector<double> values = std::vector<double>(fields_per_kind, 12.0);
  std::vector<std::size_t> picks = std::vector<std::size_t>(fields_per_kind, 1);
  std::vector<SelectOption> options{{.label = "English"}, {.label = "Deutsch"}, {.label = "Français"}};

  KitFieldsFrame() { run(); }
  void run() {
    h.run_panel([&](Region& r) {
      apply_appearance(ThemeSetting::make(true, false, 2, 0), r);
      for (int i = 0; i < fields_per_kind; ++i) {
        // Each kind of field has its own range of ids: row 7 uses 7, 1007, 2007 and 3007. The
        // ranges stay apart as long as fields_per_kind is at most 1000.
        const auto n = static_cast<std::uint64_t>(i);
        search_field(r, {.width = 200, .id_salt = n, .text = &queries[i], .placeholder = "Search", .clear_label = "Clear"});
        number_field(r, {.decimals = 0u, .min = 0, .max = 24, .id_salt = 1000 + n, .value = &values[i], .step = 1});
        select_dropdown_index(r, {.width = 180, .id = 2000 + n}, picks[i], options);
        masked_text_field(r, {.id_salt = 3000 + n, .text = &secrets[i], .placeholder = "Key", .show_label = "Show",
                              .hide_label = "Hide", .secret = true});
      }
    });
  }
};

// The ImGui counterpart of KitFieldsFrame, starting from the same texts, numbers and picks. Like
// ImguiFrame, it owns its context and must not be copied.
struct ImguiFieldsFrame {
  ImGuiContext* ctx = nullptr;
  std::vector<std::string> queries = std::vector<std::string>(fields_per_kind, "bass");
  std::vector<std::string> secrets = std::vector<std::string>(fields_per_kind, "hunter2");
  std::vector<double> values = std::vector<double>(fields_per_kind, 12.0);
  std::vector<int> picks = std::vector<int>(fields_per_kind, 1);

  ImguiFieldsFrame() {
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {4000, 4000};
    io.IniFilename = nullptr;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    // InputText edits a caller's buffer in place, so room is reserved once here, before the first
    // frame passes these buffers on.
    for (auto& q : queries) q.reserve(64);
    for (auto& s : secrets) s.reserve(64);
    run();
  }
  ~ImguiFieldsFrame() { ImGui::DestroyContext(ctx); }
  void run() {
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({4000, 4000});
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    // DragScalar reads its bounds through untyped pointers, so they have to be doubles to match
    // ImGuiDataType_Double.
    const double lo = 0.0, hi = 24.0;
    for (int i = 0; i < fields_per_kind; ++i) {
      ImGui::PushID(i);
      // The size passed includes the terminating null: a capacity of 64 makes a buffer of 65
      // bytes.
      ImGui::InputTextWithHint("##q", "Search", queries[i].data(), queries[i].capacity() + 1);
      ImGui::DragScalar("##v", ImGuiDataType_Double, &values[i], 0.2f, &lo, &hi, "%.0f");
      // EndCombo may be called only when BeginCombo returned true. Nothing opens the list here, so
      // the cost is that of the closed box, with pick 1 showing "Deutsch" as in the kit's options.
      if (ImGui::BeginCombo("##c", picks[i] == 1 ? "Deutsch" : "English")) ImGui::EndCombo();
      ImGui::InputText("##s", secrets[i].data(), secrets[i].capacity() + 1, ImGuiInputTextFlags_Password);
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::Render();
  }
};

void BM_kit_fields_frame(benchmark::State& state) {
  KitFieldsFrame f;
  for (auto _ : state) f.run();
  // One item is one field: 50 rows of 4 make 200 per frame.
  state.SetItemsProcessed(state.iterations() * fields_per_kind * 4);
}
BENCHMARK(BM_kit_fields_frame)->Unit(benchmark::kMicrosecond);

void BM_imgui_fields_frame(benchmark::State& state) {
  ImguiFieldsFrame f;
  for (auto _ : state) f.run();
  state.SetItemsProcessed(state.iterations() * fields_per_kind * 4);
}
BENCHMARK(BM_imgui_fields_frame)->Unit(benchmark::kMicrosecond);

constexpr int menu_rows = 20;
constexpr const char* heading_titles[] = {"File", "Edit", "Playback", "Analysis", "View", "Help"};

// Sets up a menu bar whose first menu is already open before timing starts. The popup's id is
// known only after a frame has been drawn, which fixes the order of steps in the constructor.
struct KitMenuFrame {
  Harness h{HarnessSpec{.screen_size = {1340, 860}}};
  std::vector<MenuRow> rows;
  Id file_popup;

  KitMenuFrame() {
    for (int i = 0; i < menu_rows; ++i) {
      MenuRow r = menu_row_new("Menu entry " + std::to_string(i));
      // The rows take the consecutive icon ids 50 to 69, which must stay below ICON_COUNT if
      // menu_rows grows.
      r.icon = static_cast<IconId>(50 + i);
      // Rows 0, 3, 6 and so on to 18 get a shortcut, seven of the twenty; the ImGui menu marks the
      // same rows.
      if (i % 3 == 0) r.shortcut = KeyboardShortcut{{.ctrl = true}, Key::O};
      rows.push_back(std::move(r));
    }
    // This frame draws the closed bar and fills in file_popup. Opening the popup before it would
    // use a default id.
    run();
    h.ctx().open_popup_at(file_popup, {});
    for (int i = 0; i < 3; ++i) run();  // past the sizing frame
  }
  void run() {
    h.run_panel([&](Region& r) {
      std::vector<MenuHeadingFn> headings;
      for (const char* title : heading_titles) {
        // The title is captured by value because the callbacks run in menu_bar_pass, after the
        // loop variable is gone; the other captures outlive that call.
        headings.push_back([&, title](Region& bar) {
          const auto res = menu_button(bar, title, [&](Region& body) {
            for (const MenuRow& row : rows) menu_item_clicked(body, row);
          });
          // Comparing pointers is enough, as title is itself an element of heading_titles. The id
          // built here has to equal the one the menu's popup uses, which the "open" counter of
          // BM_kit_menu_frame lets a reader check.
          if (title == heading_titles[0]) file_popup = res.response.id.with("popup");
        });
      }
      menu_bar_pass(r, headings);
    });
  }
};

// The ImGui counterpart of KitMenuFrame: six buttons in a row and a popup opened on the first
// frame, which the constructor runs before any timing. It owns its context and must not be copied.
struct ImguiMenuFrame {
  ImGuiContext* ctx = nullptr;
  std::vector<std::string> labels;
  bool first = true;

  ImguiMenuFrame() {
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {1340, 860};
    io.IniFilename = nullptr;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    for (int i = 0; i < menu_rows; ++i) labels.push_back("Menu entry " + std::to_string(i));
    for (int i = 0; i < 3; ++i) run();
  }
  ~ImguiMenuFrame() { ImGui::DestroyContext(ctx); }
  void run() {
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1340, 860});
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    for (const char* title : heading_titles) {
      ImGui::Button(title);
      // Keeps the next button on the same line, giving a bar instead of a column.
      ImGui::SameLine();
    }
    // ImGui remembers an open popup between frames, so it is requested once. The request and
    // BeginPopup must share the same window and id stack, or the name would hash to a different
    // id.
    if (first) ImGui::OpenPopup("file");
    first = false;
    if (ImGui::BeginPopup("file")) {
      for (int i = 0; i < menu_rows; ++i) ImGui::MenuItem(labels[i].c_str(), i % 3 == 0 ? "Ctrl+O" : nullptr);
      ImGui::EndPopup();
    }
    ImGui::End();
    ImGui::Render();
  }
};

void BM_kit_menu_frame(benchmark::State& state) {
  KitMenuFrame f;
  for (auto _ : state) f.run();
  // Reports 1 if the popup is still open after the last frame; 0 would mean the timing did not
  // cover an open menu throughout.
  state.counters["open"] = f.h.ctx().is_popup_open(f.file_popup) ? 1.0 : 0.0;
}
BENCHMARK(BM_kit_menu_frame)->Unit(benchmark::kMicrosecond);

void BM_imgui_menu_frame(benchmark::State& state) {
  ImguiMenuFrame f;
  for (auto _ : state) f.run();
}
BENCHMARK(BM_imgui_menu_frame)->Unit(benchmark::kMicrosecond);

void BM_kit_menu_over_imgui_ratio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  KitMenuFrame kit;
  ImguiMenuFrame im;
  double k = 0.0, i = 0.0;
  // The two menus alternate frame by frame, so slow spells of the machine tend to affect both
  // sums.
  for (auto _ : state) {
    const auto t0 = clock::now();
    kit.run();
    const auto t1 = clock::now();
    im.run();
    const auto t2 = clock::now();
    k += std::chrono::duration<double>(t1 - t0).count();
    i += std::chrono::duration<double>(t2 - t1).count();
  }
  // 1.2 s for the kit against 0.8 s for ImGui gives 1.5; above 1 the kit is slower.
  state.counters["ratio"] = i > 0.0 ? k / i : 0.0;
}
BENCHMARK(BM_kit_menu_over_imgui_ratio)->Unit(benchmark::kMillisecond);

void BM_kit_frame(benchmark::State& state) {
  KitFrame f;
  for (auto _ : state) f.run();
  state.SetItemsProcessed(state.iterations() * per_kind * 4);
}
BENCHMARK(BM_kit_frame)->Unit(benchmark::kMicrosecond);

void BM_kit_frame_with_overlays(benchmark::State& state) {
  KitFrame f(true);
  for (auto _ : state) f.run();
  // Still counts the 400 panel widgets alone, so the modal and toasts lower the item rate instead
  // of adding items.
  state.SetItemsProcessed(state.iterations() * per_kind * 4);
}
BENCHMARK(BM_kit_frame_with_overlays)->Unit(benchmark::kMicrosecond);

void BM_imgui_frame(benchmark::State& state) {
  ImguiFrame f;
  for (auto _ : state) f.run();
  state.SetItemsProcessed(state.iterations() * per_kind * 4);
}
BENCHMARK(BM_imgui_frame)->Unit(benchmark::kMicrosecond);

void BM_kit_over_imgui_ratio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  KitFrame kit;
  // Both frames live side by side; the ImGui one can be interleaved with the harness because its
  // run() selects its own context again.
  ImguiFrame im;
  double k = 0.0, i = 0.0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    kit.run();
    const auto t1 = clock::now();
    im.run();
    const auto t2 = clock::now();
    k += std::chrono::duration<double>(t1 - t0).count();
    i += std::chrono::duration<double>(t2 - t1).count();
  }
  // Divides the summed times, so long frames weigh more than they would in a mean of per-frame
  // ratios.
  state.counters["ratio"] = i > 0.0 ? k / i : 0.0;
}
BENCHMARK(BM_kit_over_imgui_ratio)->Unit(benchmark::kMillisecond);

}  // namespace

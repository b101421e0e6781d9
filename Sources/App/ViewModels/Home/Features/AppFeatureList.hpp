#pragma once

// The application's one registration of a feature a person sees. An entry is one of:
// - AppFeature<Port, Panel>: a panel on the overview pages. The feature's model
//   port (Model/<Feature>/, built with a AppFeatureContext) and its panel
//   (ViewModels/Home/<Feature>/, built with the port); the panel's QML page
//   (Views/Features/<Feature>/) and its texts (Text/<Feature>/) are found by the build.
//   The home bridge builds one panel of each entry, in this order.
// - AppHomeFeature<Port, Place>: a feature the home itself holds. Its place
//   (ViewModels/Home/<Feature>/) is a base of the home view: it holds the feature's
//   section, names the section's accessor on the home, and fills the home's slots below
//   that it has a part in; its port (Model/<Feature>/) is built by the home bridge
//   with the same context and handed to the place (`connect`). Port `void`: a place
//   that needs none. AppHomeFeature<Port, Place, Panel>: the same, and a panel on
//   the overview pages built with the same port, so one entry carries a panel, a
//   strip fact and a button.
// The registration sits beside the home view rather than in the bridge: the home view
// is built from it and sits below the bridge.
//
// A place's slots are static or member functions found by name; a place offers only
// those it has a part in:
// - `clientPage(ClientWorkspacePage&, const HomeWorkspaceInputs&)`: the
//   client's page, its buttons (a feature's own in `page.featureButtons`);
// - `fullscreenViewer(ClientFullscreenViewer&, const HomeWorkspaceInputs&)`:
//   the client's full-screen viewer, its chips and buttons;
// - `stripFacts(std::vector<HomeStripFact>&, const HomeWorkspaceInputs&)`:
//   the active page's strip, after the screen's fact;
//   these two are called on the place (a const member reads the place's own port or
//   section; a static one still serves);
// - `workspaceTexts(std::vector<HomeNamedText>&, const HomeWorkspaceInputs&)`:
//   named texts of the bridge's workspace values;
// - `press(std::string_view action, const HomeWorkspaceInputs&)`: a button of
//   the feature pressed (the bridge's pressFeature with the place's `feature` name);
//   the action as the page reads now; true when something changed;
// - `picturePointer(HomePicturePointer, const HomeWorkspaceInputs&)`: the
//   pointer on the viewed picture;
// - `taskPanels(std::vector<HomeNamedValue>&, const HomeTaskInputs&)`: the
//   task page's panels, each under the name its page reads, kept as built;
// - `taskAction(TaskPanelAction, const HomeTaskInputs&)`: a control of the
//   panels as last built, `now` read at the press; true when the place took it;
// - `sheet(FocusedSheet&, const HomeSheetState&)`: the focused sheet's part
//   the feature draws (a decision's preview);
// - `sheetAction(SheetAction, const HomeSheetState&)`: a button of that
//   sheet, the state read at the press; true when the place took it.
// - `workspacePanels(std::vector<HomeNamedValue>&, const HomeWorkspaceInputs&)`:
//   task page panels read with the workspace's inputs, under the name its page reads,
//   kept as built (the signature pad's).
// Controls a feature draws under the workspace from the sheets' state (the files'):
// - `sheetControls(std::vector<HomeNamedValue>&, const HomeSheetState&)`: each
//   under the name its page reads, kept as built;
// - `sheetControlAction(SheetAction, const HomeSheetState&)`: a button of those
//   controls as last built, the state read at the press; true when the place took it.
// Reactions of a place to the home's moments (the viewer's):
// - `react(const HomeReaction&, const HomeWorkspaceInputs&)`: a read of the
//   workspace (each one, the first only recording), the home's disappearance or its
//   coming back; the place keeps what it watches; true when its view state changed.
// The host's workspace page, its cards and their controls (the screen share's):
// - `hostPage(HostWorkspacePage&, const HomeWorkspaceInputs&)`: the cards the
//   feature draws on the page;
// - `hostPageAction(std::string_view action, const HostWorkspacePage& built,
//   HomeHostPress&)`: a control of the place's card on the page as built (the
//   bridge's pressHostPage with the place's `feature` name); true when the place
//   took it, telling the page what the press did to it.
// The task pages a place opens (the camera's first; generic):
// - `dockTabs(std::vector<HomeDockTabEntry>&, const HomeSheetState&, const
//   HomeWorkspaceInputs&)`: the place's tabs of the dock, after the built-in ones;
// - `taskCard(WorkspacePageKind, const HomeWorkspaceInputs&)`: the frame of a
//   task page the place draws (an optional WorkspaceTaskCard; none: not its page);
// - `taskPage`: a static text, the QML page (relative to Views/) drawing the panels
//   its task card names, when the card's `panels` is the place's `feature` name; the
//   bridge hands it to the task page as the card's `page`, so no shared page names it.
// The host's continuation card (the camera's first; generic):
// - `hostContinuation(Card&, const HomeWorkspaceInputs&) const`: the continuation a
//   place shows in the host's receive card under an arriving stream (its status, detail
//   and row of buttons); the card is the screen's value, so the place takes it as a
//   template and names none of the screen's types.
// A press that opens the settings window (the camera's):
// - `takeSettingsRequest()`: whether the place's last press asked for the settings
//   window; asking clears it.

#include "App/Model/Camera/AppCameraPort.hpp"
#include "App/Model/Clipboard/AppClipboardPort.hpp"
#include "App/Model/Control/AppControlPort.hpp"
#include "App/Model/Features/AppFeatureContext.hpp"
#include "App/Model/Files/AppFilesPort.hpp"
#include "App/Model/Screen/AppScreenPort.hpp"
#include "App/Model/SignaturePad/AppSignaturePadPort.hpp"
#include "App/Model/Viewer/AppViewerPort.hpp"
#include "App/ViewModels/Home/Camera/HomeCameraPlace.hpp"
#include "App/ViewModels/Home/Clipboard/HomeClipboardPlace.hpp"
#include "App/ViewModels/Home/Control/HomeControlPlace.hpp"
#include "App/ViewModels/Home/Features/HomeFeaturePanel.hpp"
#include "App/ViewModels/Home/Files/HomeFilesPlace.hpp"
#include "App/ViewModels/Home/HomeSheetValues.hpp"
#include "App/ViewModels/Home/Screen/HomeScreenPlace.hpp"
#include "App/ViewModels/Home/SignaturePad/HomeSignaturePadPlace.hpp"
#include "App/ViewModels/Home/Tasks/HomeTaskValues.hpp"
#include "App/ViewModels/Home/Viewer/HomeViewerPlace.hpp"
#include "App/ViewModels/Home/Workspace/HomeFeatureSlots.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceFlowValues.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quandrel {

template <class Port, class Panel>
struct AppFeature {
    static std::unique_ptr<HomeFeaturePanel> make(const AppFeatureContext& context) {
        return std::make_unique<Panel>(std::make_shared<Port>(context));
    }
};

template <class Port, class Place, class Panel = void> struct AppHomeFeature {
    using HomePlace = Place;
    // The port handed to the place, and to the panel (`addPanel`) when there is one.
    template <class AddPanel>
    static void connect(Place& place, const AppFeatureContext& context, const AddPanel& addPanel) {
        if constexpr (!std::is_void_v<Port>) {
            auto port = std::make_shared<Port>(context);
            if constexpr (!std::is_void_v<Panel>) {
                addPanel(std::unique_ptr<HomeFeaturePanel>(std::make_unique<Panel>(port)));
            }
            place.connect(std::move(port));
        }
    }
};

namespace feature_list_detail {

template <class Feature>
concept Panel = requires(const AppFeatureContext& context) { Feature::make(context); };
template <class Feature>
concept Home = requires { typename Feature::HomePlace; };

// A home base for every entry; a panel entry's is empty (one type an entry, so no
// base repeats).
template <class Feature>
struct NoPlace {};
template <class Feature>
struct PlaceOf {
    using type = NoPlace<Feature>;
};
template <Home Feature>
struct PlaceOf<Feature> {
    using type = typename Feature::HomePlace;
};

} // namespace feature_list_detail

template <class... Features>
struct AppFeatureTypes {
    using Inputs = HomeWorkspaceInputs;

    // The panel entries' makers, in order.
    template <class Add>
    static void each(const Add& add) {
        (
            [&] {
                if constexpr (feature_list_detail::Panel<Features>) {
                    add(Features::make);
                }
            }(),
            ...);
    }

    // The home view's bases: the places, in order.
    struct HomePlaces : feature_list_detail::PlaceOf<Features>::type... {};

    // Each place of the home, in order, as `visit(place)`.
    template <class Home, class Visit>
    static void eachPlace(Home& home, const Visit& visit) {
        (
            [&] {
                if constexpr (feature_list_detail::Home<Features>) {
                    visit(static_cast<typename Features::HomePlace&>(home));
                }
            }(),
            ...);
    }
    // Each place's type, in order, as `visit.template operator()<Place>()`.
    template <class Visit>
    static void eachPlaceType(const Visit& visit) {
        (
            [&] {
                if constexpr (feature_list_detail::Home<Features>) {
                    visit.template operator()<typename Features::HomePlace>();
                }
            }(),
            ...);
    }

    // Every home feature's port, built with the context and handed to its place; an
    // entry's panel is handed to `addPanel` (none: dropped).
    template <class Home>
    static void connect(Home& home, const AppFeatureContext& context) {
        connect(home, context, [](std::unique_ptr<HomeFeaturePanel>) {});
    }
    template <class Home, class AddPanel>
    static void connect(Home& home, const AppFeatureContext& context, const AddPanel& addPanel) {
        (
            [&] {
                if constexpr (feature_list_detail::Home<Features>) {
                    Features::connect(static_cast<typename Features::HomePlace&>(home), context, addPanel);
                }
            }(),
            ...);
    }

    // ---- The home's slots (above) ----
    static void fullscreenViewer(ClientFullscreenViewer& viewer, const Inputs& inputs) {
        eachPlaceType([&]<class Place>() {
            if constexpr (requires { Place::fullscreenViewer(viewer, inputs); }) {
                Place::fullscreenViewer(viewer, inputs);
            }
        });
    }
    static std::vector<HomeNamedText> workspaceTexts(const Inputs& inputs) {
        std::vector<HomeNamedText> texts;
        eachPlaceType([&]<class Place>() {
            if constexpr (requires { Place::workspaceTexts(texts, inputs); }) {
                Place::workspaceTexts(texts, inputs);
            }
        });
        return texts;
    }
    // True when a place of that name took the press and something changed.
    template <class Home>
    static bool press(Home& home, std::string_view feature, std::string_view action, const Inputs& inputs) {
        bool changed = false;
        eachPlace(home, [&]<class Place>(Place& place) {
            if constexpr (requires { place.press(action, inputs); }) {
                if (Place::feature == feature) {
                    changed = place.press(action, inputs) || changed;
                }
            }
        });
        return changed;
    }
    template <class Home>
    static void picturePointer(Home& home, const HomePicturePointer& pointer, const Inputs& inputs) {
        eachPlace(home, [&](auto& place) {
            if constexpr (requires { place.picturePointer(pointer, inputs); }) {
                place.picturePointer(pointer, inputs);
            }
        });
    }
    template <class Home>
    static std::vector<HomeNamedValue> taskPanels(Home& home, const HomeTaskInputs& inputs) {
        std::vector<HomeNamedValue> panels;
        eachPlace(home, [&](auto& place) {
            if constexpr (requires { place.taskPanels(panels, inputs); }) {
                place.taskPanels(panels, inputs);
            }
        });
        return panels;
    }
    template <class Home>
    static bool taskAction(Home& home, TaskPanelAction action, const HomeTaskInputs& now) {
        bool taken = false;
        eachPlace(home, [&](auto& place) {
            if constexpr (requires { place.taskAction(action, now); }) {
                taken = taken || place.taskAction(action, now);
            }
        });
        return taken;
    }
    static void sheet(FocusedSheet& sheet, const HomeSheetState& state) {
        eachPlaceType([&]<class Place>() {
            if constexpr (requires { Place::sheet(sheet, state); }) {
                Place::sheet(sheet, state);
            }
        });
    }
    template <class Home>
    static bool sheetAction(Home& home, SheetAction action, const HomeSheetState& now) {
        bool taken = false;
        eachPlace(home, [&](auto& place) {
            if constexpr (requires { place.sheetAction(action, now); }) {
                taken = taken || place.sheetAction(action, now);
            }
        });
        return taken;
    }

    // ---- Slots called on the place, so they read its own port or section (the reach) ----
    // Each place of a const home, in order, as `visit(place)`.
    template <class Home, class Visit> static void eachPlace(const Home& home, const Visit& visit) {
        (
            [&] {
                if constexpr (feature_list_detail::Home<Features>) {
                    visit(static_cast<const typename Features::HomePlace&>(home));
                }
            }(),
            ...);
    }
    template <class Home>
    static void clientPage(const Home& home, ClientWorkspacePage& page, const Inputs& inputs) {
        eachPlace(home, [&](const auto& place) {
            if constexpr (requires { place.clientPage(page, inputs); }) {
                place.clientPage(page, inputs);
            }
        });
    }
    template <class Home>
    static void stripFacts(const Home& home, std::vector<HomeStripFact>& facts, const Inputs& inputs) {
        eachPlace(home, [&](const auto& place) {
            if constexpr (requires { place.stripFacts(facts, inputs); }) {
                place.stripFacts(facts, inputs);
            }
        });
    }

    // ---- Panels read with the workspace's inputs (the signature pad's) ----
    template <class Home>
    static std::vector<HomeNamedValue> workspacePanels(Home& home, const Inputs& inputs) {
        std::vector<HomeNamedValue> panels;
        eachPlace(home, [&](auto& place) {
            if constexpr (requires { place.workspacePanels(panels, inputs); }) {
                place.workspacePanels(panels, inputs);
            }
        });
        return panels;
    }

    // ---- Controls under the workspace (above) ----
    template <class Home>
    static std::vector<HomeNamedValue> sheetControls(Home& home, const HomeSheetState& state) {
        std::vector<HomeNamedValue> controls;
        eachPlace(home, [&](auto& place) {
            if constexpr (requires { place.sheetControls(controls, state); }) {
                place.sheetControls(controls, state);
            }
        });
        return controls;
    }
    template <class Home>
    static bool sheetControlAction(Home& home, SheetAction action, const HomeSheetState& now) {
        bool taken = false;
        eachPlace(home, [&](auto& place) {
            if constexpr (requires { place.sheetControlAction(action, now); }) {
                taken = taken || place.sheetControlAction(action, now);
            }
        });
        return taken;
    }

    // ---- Reactions (above) ----
    template <class Home>
    static bool react(Home& home, const HomeReaction& reaction, const Inputs& inputs) {
        bool changed = false;
        eachPlace(home, [&](auto& place) {
            if constexpr (requires { place.react(reaction, inputs); }) {
                changed = place.react(reaction, inputs) || changed;
            }
        });
        return changed;
    }
    // ---- The host's workspace page (above) ----
    static void hostPage(HostWorkspacePage& page, const Inputs& inputs) {
        eachPlaceType([&]<class Place>() {
            if constexpr (requires { Place::hostPage(page, inputs); }) {
                Place::hostPage(page, inputs);
            }
        });
    }
    template <class Home>
    static bool hostPageAction(Home& home, std::string_view feature, std::string_view action,
                               const HostWorkspacePage& built, HomeHostPress& press) {
        bool taken = false;
        eachPlace(home, [&]<class Place>(Place& place) {
            if constexpr (requires { place.hostPageAction(action, built, press); }) {
                if (Place::feature == feature) {
                    taken = place.hostPageAction(action, built, press) || taken;
                }
            }
        });
        return taken;
    }

    // ---- The task pages a place opens (above) ----
    static std::vector<HomeDockTabEntry> dockTabs(const HomeSheetState& state, const Inputs& inputs) {
        std::vector<HomeDockTabEntry> tabs;
        eachPlaceType([&]<class Place>() {
            if constexpr (requires { Place::dockTabs(tabs, state, inputs); }) {
                Place::dockTabs(tabs, state, inputs);
            }
        });
        return tabs;
    }
    static std::optional<WorkspaceTaskCard> taskCard(WorkspacePageKind page, const Inputs& inputs) {
        std::optional<WorkspaceTaskCard> card;
        eachPlaceType([&]<class Place>() {
            if constexpr (requires { Place::taskCard(page, inputs); }) {
                if (!card) {
                    card = Place::taskCard(page, inputs);
                }
            }
        });
        return card;
    }
    // None: no place of that name draws its task panels from a page of its own.
    static std::optional<std::string_view> taskPage(std::string_view panels) {
        std::optional<std::string_view> page;
        eachPlaceType([&]<class Place>() {
            if constexpr (requires { std::string_view(Place::taskPage); }) {
                if (!page && Place::feature == panels) {
                    page = std::string_view(Place::taskPage);
                }
            }
        });
        return page;
    }

    // ---- The host's continuation card (above) ----
    template <class Home, class Card>
    static void hostContinuation(const Home& home, Card& card, const Inputs& inputs) {
        (
            [&] {
                if constexpr (feature_list_detail::Home<Features>) {
                    const auto& place = static_cast<const typename Features::HomePlace&>(home);
                    if constexpr (requires { place.hostContinuation(card, inputs); }) {
                        place.hostContinuation(card, inputs);
                    }
                }
            }(),
            ...);
    }

    // ---- A press that opens the settings window (above) ----
    // True when a place's last press asked for it; each place's request is cleared.
    template <class Home>
    static bool settingsRequested(Home& home) {
        bool requested = false;
        eachPlace(home, [&](auto& place) {
            if constexpr (requires { place.takeSettingsRequest(); }) {
                requested = place.takeSettingsRequest() || requested;
            }
        });
        return requested;
    }
};

// Add a panel as AppFeature<Port, Panel> and a feature the home holds as
// AppHomeFeature<Port, Place> (or <Port, Place, Panel>), with their headers'
// includes above.
using AppFeatureList =
    AppFeatureTypes<AppHomeFeature<AppControlPort, HomeControlPlace>,
                       AppHomeFeature<AppClipboardPort, HomeClipboardPlace>,
                       AppHomeFeature<AppSignaturePadPort, HomeSignaturePadPlace>,
                       AppHomeFeature<AppFilesPort, HomeFilesPlace>,
                       AppHomeFeature<AppViewerPort, HomeViewerPlace>,
                       AppHomeFeature<AppScreenPort, HomeScreenPlace>,
                       AppHomeFeature<AppCameraPort, HomeCameraPlace>>;

} // namespace quandrel

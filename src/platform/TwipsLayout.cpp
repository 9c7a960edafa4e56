#include "platform/TwipsLayout.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace qm {

namespace {

// A text box keeps this much room on either side of its text.
constexpr int TextBoxMargin = 2;

bool placedByLayout(const QWidget& widget)
{
    const QWidget* parent = widget.parentWidget();
    if (!parent)
        return false;
    const QList<QLayout*> layouts = parent->findChildren<QLayout*>();
    return std::any_of(layouts.begin(), layouts.end(),
                       [&widget](const QLayout* layout) { return layout->indexOf(&widget) >= 0; });
}

// Plain holders of other controls, whose children are placed in them as in the window.
bool isContainer(const QWidget& widget)
{
    const QMetaObject* type = widget.metaObject();
    return qobject_cast<const QGroupBox*>(&widget) || type == &QWidget::staticMetaObject ||
           type == &QFrame::staticMetaObject;
}

// Every control placed directly (not by a layout) in the window or in a container placed so.
void forEachPlaced(QWidget& parent, const std::function<void(QWidget&)>& visit)
{
    for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || placedByLayout(*child))
            continue;
        visit(*child);
        if (isContainer(*child) && !child->layout())
            forEachPlaced(*child, visit);
    }
}

int scaled(int value, double factor)
{
    return int(std::lround(value * factor));
}

double ratio(int needed, int room)
{
    return room > 0 ? std::max(1.0, double(needed) / room) : 1.0;
}

// The height a label may show its text in: its own, or less where it reaches over a control
// placed below it, as labels drawn on a transparent background were allowed to.
int labelRoomDown(const QLabel& label)
{
    int room = label.height();
    const QWidget* parent = label.parentWidget();
    if (!parent)
        return room;
    const QRect place = label.geometry();
    for (const QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect other = sibling->geometry();
        if (sibling != &label && !sibling->isWindow() && other.top() > place.top() && other.intersects(place))
            room = std::min(room, other.top() - place.top());
    }
    return room;
}

// The room a text box or a combo box leaves its text.
QSize textRoom(const QWidget& box)
{
    const QMargins inner(TextBoxMargin, 1, TextBoxMargin, 1);
    if (const auto* combo = qobject_cast<const QComboBox*>(&box)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.subControls = QStyle::SC_All;
        return combo->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
            .marginsRemoved(inner)
            .size();
    }
    const auto* edit = qobject_cast<const QLineEdit*>(&box);
    if (!edit)
        return box.size();
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    return edit->style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
        .marginsRemoved(edit->textMargins() + inner)
        .size();
}

// The texts a box shows that its window gives it: a combo box's items and its text, a read-only
// box's text. What the operator types is not counted.
QStringList fixedTexts(const QWidget& box)
{
    if (const auto* combo = qobject_cast<const QComboBox*>(&box)) {
        QStringList texts{combo->currentText()};
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
        return texts;
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(&box); edit && edit->isReadOnly())
        return {edit->text()};
    return {};
}

} // namespace

QRect buttonCaptionRoom(const QAbstractButton& button)
{
    QStyle::SubElement contents;
    if (qobject_cast<const QCheckBox*>(&button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton*>(&button))
        contents = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<const QPushButton*>(&button))
        contents = QStyle::SE_PushButtonContents;
    else
        return {};
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    QRect room = button.style()->subElementRect(contents, &option, &button);
    // A push button's caption keeps the style's margin from its bevel, which it would
    // otherwise touch.
    if (contents == QStyle::SE_PushButtonContents) {
        const int margin = button.style()->pixelMetric(QStyle::PM_ButtonMargin, &option, &button);
        room.adjust(margin / 2, 0, -(margin - margin / 2), 0);
    }
    return room;
}

namespace {

// The top of the highest control placed in the frame, or the frame's height where none is.
int firstPlacedTop(const QGroupBox& box)
{
    int top = box.height();
    for (const QWidget* child : box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && !placedByLayout(*child))
            top = std::min(top, child->y());
    }
    return top;
}

// How many pixels the controls placed in a frame must move down to clear its caption.
int captionClearance(const QGroupBox& box)
{
    // 0 for a frame without a caption, whose rectangle is empty.
    const int titleBottom = frameCaptionRect(box).bottom() + 1;
    const int top = firstPlacedTop(box);
    return titleBottom > 0 && top < box.height() ? std::max(0, titleBottom + 1 - top) : 0;
}

// Opens a band `height` pixels high across the parent at `y`: what lies below moves down, what
// reaches across grows, and a container that reaches across opens the band inside it too.
void openBand(QWidget& parent, int y, int height)
{
    for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || placedByLayout(*child))
            continue;
        const QRect place = child->geometry();
        if (place.top() >= y) {
            child->move(place.left(), place.top() + height);
        } else if (place.bottom() >= y) {
            child->resize(place.width(), place.height() + height);
            if (isContainer(*child) && !child->layout())
                openBand(*child, y - place.top(), height);
        }
    }
}

// Moves the controls of every frame below its caption, the highest frame first; each band
// opened makes room under the frames beside it too.
int clearFrameCaptions(QWidget& window)
{
    int added = 0;
    for (;;) {
        const QGroupBox* highest = nullptr;
        int highestTop = 0;
        int clearance = 0;
        forEachPlaced(window, [&](QWidget& control) {
            const auto* box = qobject_cast<const QGroupBox*>(&control);
            const int needed = box ? captionClearance(*box) : 0;
            const int top = needed > 0 ? box->mapTo(&window, QPoint()).y() : 0;
            if (needed > 0 && (!highest || top < highestTop)) {
                highest = box;
                highestTop = top;
                clearance = needed;
            }
        });
        if (!highest)
            return added;
        openBand(window, highestTop + firstPlacedTop(*highest), clearance);
        added += clearance;
    }
}

// Windows of their own, as opposed to menus, tips and the like.
bool ownWindow(const QWidget& widget)
{
    const Qt::WindowType type = widget.windowType();
    return widget.isWindow() && (type == Qt::Window || type == Qt::Dialog);
}

// Neither minimised nor maximised nor full screen.
bool normal(const QWidget& window)
{
    return !(window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// Windows that the window system gives a frame: title bar, border and buttons.
bool framedWindow(const QWidget& window)
{
    return ownWindow(window) && !window.windowFlags().testFlag(Qt::FramelessWindowHint);
}

FrameReader& frameReader()
{
    static FrameReader reader;
    return reader;
}

// The X connection a window is shown on; none off X, or for a window not made yet.
xcb_connection_t* x11Connection(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    if (!handle || !handle->handle() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

template <typename Reply> using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

// An atom of the X server by its name.
xcb_atom_t x11Atom(xcb_connection_t* connection, const char* name)
{
    const XReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The atom the window manager names a window's frame by (_NET_FRAME_EXTENTS).
xcb_atom_t frameExtentsAtom(xcb_connection_t* connection)
{
    static const xcb_atom_t extents = x11Atom(connection, "_NET_FRAME_EXTENTS");
    return extents;
}

// The frame an X window manager says it has put round the window (_NET_FRAME_EXTENTS), in the
// program's pixels; none where it has said nothing or the platform is not X.
std::optional<QMargins> x11FrameExtents(const QWidget& window)
{
    xcb_connection_t* connection = x11Connection(window);
    if (!connection)
        return std::nullopt;
    const xcb_atom_t extents = frameExtentsAtom(connection);
    if (extents == XCB_ATOM_NONE)
        return std::nullopt;
    const XReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, xcb_window_t(window.winId()), extents, XCB_ATOM_CARDINAL, 0, 4),
            nullptr),
        &std::free);
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    // Left, right, top and bottom, in the screen's pixels.
    const auto* sides = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    const qreal ratio = window.windowHandle()->devicePixelRatio();
    const auto program = [ratio](quint32 pixels) { return int(std::lround(pixels / ratio)); };
    return QMargins(program(sides[0]), program(sides[2]), program(sides[1]), program(sides[3]));
}

// Whether the X window manager answers a request for the frame it will put round a window
// (_NET_REQUEST_FRAME_EXTENTS), as it says on the root window.
bool x11AnswersFrameRequests(xcb_connection_t* connection, xcb_window_t root)
{
    const xcb_atom_t supported = x11Atom(connection, "_NET_SUPPORTED");
    const xcb_atom_t request = x11Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (supported == XCB_ATOM_NONE || request == XCB_ATOM_NONE)
        return false;
    const XReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr),
        &std::free);
    if (!reply || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    return std::find(atoms, atoms + count, request) != atoms + count;
}

// How long a window not yet on the screen waits for the window manager to say which frame it
// will get. A window manager answers at once; one that does not leaves the window to be placed
// once it is framed.
constexpr int FrameAnswerMs = 1000;

// Asks the X window manager which frame it will put round a window it has not mapped yet, and
// waits for its answer; true once it has set the window's frame extents. The answer comes as a
// change of the window's property: a connection of its own hears it, so that the program's
// connection, whose events Qt reads, is left alone.
bool x11AskFrameExtents(const QWidget& window)
{
    xcb_connection_t* programs = x11Connection(window);
    if (!programs || frameExtentsAtom(programs) == XCB_ATOM_NONE)
        return false;
    static xcb_connection_t* const own = [] {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return static_cast<xcb_connection_t*>(nullptr);
        }
        return connection;
    }();
    if (!own)
        return false;
    const xcb_window_t id = xcb_window_t(window.winId());
    const XReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(own, xcb_get_geometry(own, id), nullptr), &std::free);
    if (!geometry || !x11AnswersFrameRequests(own, geometry->root))
        return false;
    const xcb_atom_t extents = frameExtentsAtom(programs);
    const uint32_t listen = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(own, id, XCB_CW_EVENT_MASK, &listen);
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = id;
    request.type = x11Atom(own, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(own, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(own);
    bool told = false;
    QDeadlineTimer deadline(FrameAnswerMs);
    while (!told && !deadline.hasExpired() && !xcb_connection_has_error(own)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(own)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                told = told || (notice->window == id && notice->atom == extents);
            }
            std::free(event);
        }
        if (told)
            break;
        pollfd wait{xcb_get_file_descriptor(own), POLLIN, 0};
        ::poll(&wait, 1, int(deadline.remainingTime()));
    }
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(own, id, XCB_CW_EVENT_MASK, &none);
    xcb_flush(own);
    return told;
}

// Where the X server has the window's client area, in the screen's pixels; none off X.
std::optional<QRect> x11NativeClientArea(const QWidget& window)
{
    xcb_connection_t* connection = x11Connection(window);
    if (!connection)
        return std::nullopt;
    const xcb_window_t id = xcb_window_t(window.winId());
    const XReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), &std::free);
    if (!geometry)
        return std::nullopt;
    const XReply<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr),
        &std::free);
    if (!place)
        return std::nullopt;
    return QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

// Whether a mouse button is held on the X server the window is shown on; never off X.
bool x11ButtonHeld(const QWidget& window)
{
    xcb_connection_t* connection = x11Connection(window);
    if (!connection)
        return false;
    const XReply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, xcb_window_t(window.winId())),
                                nullptr),
        &std::free);
    constexpr uint16_t Buttons =
        XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
    return pointer && (pointer->mask & Buttons);
}

// The screen's pixels that the program's stand for, as Qt scales them from the screen's corner.
QRect nativePixels(const QWidget& window, const QRect& program)
{
    const qreal ratio = window.windowHandle()->devicePixelRatio();
    const QPoint corner = window.screen() ? window.screen()->geometry().topLeft() : QPoint();
    const auto native = [ratio](int value) { return int(std::lround(value * ratio)); };
    return {native(corner.x()) + native(program.x() - corner.x()),
            native(corner.y()) + native(program.y() - corner.y()), native(program.width()),
            native(program.height())};
}

// The program's pixels nearest to the screen's pixels.
QPoint programPixels(const QWidget& window, QPoint native)
{
    const qreal ratio = window.windowHandle()->devicePixelRatio();
    const QPoint corner = window.screen() ? window.screen()->geometry().topLeft() : QPoint();
    const auto program = [ratio](int value) { return int(std::lround(value / ratio)); };
    return corner + QPoint(program(native.x() - int(std::lround(corner.x() * ratio))),
                           program(native.y() - int(std::lround(corner.y() * ratio))));
}

// The frame the window system has told it put round the window, where it tells one.
std::optional<QMargins> toldFrame(const QWidget& window)
{
    if (const FrameReader& reader = frameReader())
        return reader(window);
    return x11FrameExtents(window);
}

// Once a window is on the screen, the window system has framed it, or gives it no frame.
bool exposed(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return handle && handle->isExposed();
}

// Where a window keeps the last frame the window system told it put round it.
constexpr char LastToldFrame[] = "qmLastToldFrame";
// Where a window keeps the client area it last had on the screen in its normal state.
constexpr char LastNormalArea[] = "qmLastNormalArea";

QPoint topLeftOf(const QMargins& frame)
{
    return {frame.left(), frame.top()};
}

// The window system's word on the window's frame, none where it has said nothing. A window
// hidden since keeps the frame it was last told of: the window system takes a frame away as it
// withdraws a window (saying it has none, or nothing) and puts the same one round it as it maps
// it again.
std::optional<QMargins> windowSystemFrame(const QWidget& window)
{
    if (!window.testAttribute(Qt::WA_WState_Created))
        return std::nullopt;
    const std::optional<QMargins> told = toldFrame(window);
    if (told && !told->isNull()) {
        const_cast<QWidget&>(window).setProperty(LastToldFrame, QVariant::fromValue(*told));
        return told;
    }
    if (const QVariant last = window.property(LastToldFrame); last.isValid() && !exposed(window))
        return last.value<QMargins>();
    return told;
}

// The frame the window system has put around the window; empty until it has framed it. Its own
// word comes first: the frame Qt keeps is read once as the window is framed, and one read before
// the window system had framed it stays empty until the window next moves.
QMargins knownFrame(const QWidget& window)
{
    if (!window.testAttribute(Qt::WA_WState_Created))
        return {};
    if (const std::optional<QMargins> told = windowSystemFrame(window))
        return *told;
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

QScreen* screenOf(const QWidget& window)
{
    if (window.testAttribute(Qt::WA_Moved) || window.isVisible()) {
        if (QScreen* screen = QGuiApplication::screenAt(window.frameGeometry().center()))
            return screen;
    }
    return window.screen();
}

// The area the window may take: its screen's free area less the window system's frame.
QSize freeArea(const QWidget& window)
{
    const QScreen* screen = screenOf(window);
    if (!screen)
        return {};
    return screen->availableGeometry().size().shrunkBy(frameMargins(window));
}

// Moves the window's frame to the point. A window that is made is placed by its client area, with
// the frame allowed for here: one not yet framed takes a new place as that of its client area, and
// a move by the frame Qt keeps would go wrong by that frame where Qt read it before it was there.
void placeFrame(QWidget& window, QPoint at, const QMargins& frame)
{
    if (window.testAttribute(Qt::WA_WState_Created))
        window.setGeometry(QRect(at + QPoint(frame.left(), frame.top()), window.size()));
    else
        window.move(at);
}

// What a window holds goes into a scroll area that fills the window: its layout with the
// controls it places, or the controls placed in it.
QWidget* takeContents(QWidget& window)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("FittedContent"));
    if (QLayout* layout = window.layout()) {
        // Takes the layout from the window with every control it places.
        content->setLayout(layout);
        return content;
    }
    content->setFixedSize(window.size());
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        const bool hidden = child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
        const QRect place = child->geometry();
        child->setParent(content);
        child->setGeometry(place);
        child->setVisible(!hidden);
    }
    return content;
}

// Holds the window to the area: a window the operator may resize is made smaller, as far as its
// layout lets it; one that cannot be made small enough keeps its controls at their places in a
// scroll area that fills it.
void holdTo(QWidget& window, QSize area)
{
    if (!area.isValid() || (window.width() <= area.width() && window.height() <= area.height()))
        return;
    QSize held = window.size().boundedTo(area);
    const QSize smallest =
        window.minimumSize().expandedTo(window.layout() ? window.minimumSizeHint() : QSize());
    if (window.minimumSize() != window.maximumSize() &&
        (qobject_cast<QMainWindow*>(&window) ||
         (smallest.width() <= area.width() && smallest.height() <= area.height()))) {
        window.resize(held);
        return;
    }
    // Room for the one scroll bar needed, where the area has it, spares the other.
    const int bar = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (window.height() > area.height() && window.width() + bar <= area.width())
        held.rwidth() = window.width() + bar;
    else if (window.width() > area.width() && window.height() + bar <= area.height())
        held.rheight() = window.height() + bar;
    const QSize whole = window.size();
    QWidget* content = takeContents(window);
    auto* scroller = new QScrollArea(&window);
    scroller->setObjectName(QStringLiteral("FittedScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidget(content);
    content->resize(whole.expandedTo(content->minimumSize()));
    scroller->setGeometry(0, 0, held.width(), held.height());
    scroller->show();
    window.setMinimumSize(0, 0);
    window.setFixedSize(held);
}

// Holds the window to the area with the frame round it and places it there. Where a window not
// yet framed is placed by that frame, the place its frame was given; otherwise none.
std::optional<QPoint> holdOnScreen(QWidget& window, const QMargins& frame);

// Keeps a window on its screen each time it is shown, first by the frame the window system is
// expected to put round it, then once more by the frame it has put round it. That second check
// waits for the window to be exposed: while the window system frames a window, a move may report
// its client area at the corner of the screen for a moment. By then the window system has framed
// it, or gives it no frame at all. A window placed as it showed is put back where its frame was
// to be, at the size it was given, and held by the frame it got: the frame it was placed by was a
// guess, and a frame that differs from it would otherwise move or size the window by the
// difference each time it shows. Where the window system tells a window's frame only after it has
// drawn the window (fluxbox), the window is placed once more when it does. Moves after it are the
// operator's.
class ScreenKeeper : public QObject, public QAbstractNativeEventFilter {
public:
    using QObject::QObject;

    // The window system has told the window's frame: a window placed by a frame that it has not
    // told since it showed is placed again by the one it tells, unless the operator has moved it.
    void frameTold(QWidget& window)
    {
        const auto shown = find(m_unframed, window);
        if (shown == m_unframed.end())
            return;
        shown->told = true;
        if (!shown->placedBy)
            return;
        const Shown placed = *shown;
        m_unframed.erase(shown);
        if (exposed(window) && normal(window) && window.geometry() == placed.placedAt &&
            knownFrame(window) != *placed.placedBy) {
            Shown again = placed;
            place(again);
        }
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notice = static_cast<const xcb_property_notify_event_t*>(message);
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection() || notice->atom != frameExtentsAtom(x11->connection()))
            return false;
        // Placed once Qt has handled the notice, outside the handling of the window system's events.
        QMetaObject::invokeMethod(
            this,
            [this, id = WId(notice->window)] {
                if (QWidget* window = QWidget::find(id))
                    frameTold(*window);
            },
            Qt::QueuedConnection);
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Only a window on the screen is placed: Qt also tells a hidden window that it shows as it
        // leaves the minimised state.
        if (type == QEvent::Show && watched->isWidgetType() && ownWindow(*static_cast<QWidget*>(watched)) &&
            static_cast<QWidget*>(watched)->isVisible()) {
            auto& window = *static_cast<QWidget*>(watched);
            // A window shown minimised or maximised keeps its normal place as it was given, and
            // takes it once it comes to its normal state.
            if (!normal(window)) {
                if (framedWindow(window) && !holds(m_notNormal, window))
                    m_notNormal.append({&window, framePosition(window), QSize()});
                return false;
            }
            // One shown so and hidden since, as to the tray, takes that place when it shows in its
            // normal state: the window system placed it by a frame it did not give it then.
            const std::optional<Shown> earlier = take(m_notNormal, window);
            if (earlier)
                placeFrame(window, *earlier->frameAt, frameMargins(window));
            const QSize given = window.size();
            const std::optional<QPoint> frameAt = holdOnScreen(window, frameMargins(window));
            // Made smaller to fit by a frame it may not get, a window the operator may size takes
            // the size it was given back once it has been framed, and is held by that frame.
            const bool sized = window.size() != given && window.minimumSize() != window.maximumSize();
            if (framedWindow(window) && !holds(m_unframed, window)) {
                m_unframed.append({&window, earlier ? earlier->frameAt : frameAt, sized ? given : QSize()});
                // A window manager that tells the frame it will put round the window before it maps
                // it has the window placed by that frame now, so that it maps it where it belongs.
                if (!exposed(window) && !windowSystemFrame(window) && x11AskFrameExtents(window)) {
                    Shown& shown = m_unframed.last();
                    place(shown);
                    shown.told = true;
                }
            }
        } else if ((type == QEvent::Move || type == QEvent::Resize) && watched->isWidgetType()) {
            noteNormalPlace(*static_cast<QWidget*>(watched));
        } else if (type == QEvent::WindowStateChange && watched->isWidgetType()) {
            auto& window = *static_cast<QWidget*>(watched);
            // One the operator minimises or maximises keeps the place it had in its normal state,
            // hidden meanwhile too (as to the tray): the window manager may put it elsewhere as it
            // maps it again.
            const Qt::WindowStates notNormal =
                Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
            if (window.isVisible() && !normal(window) && framedWindow(window) &&
                !holds(m_notNormal, window) &&
                !(static_cast<const QWindowStateChangeEvent*>(event)->oldState() & notNormal))
                m_notNormal.append({&window, normalFramePosition(window), QSize()});
            takeNormalPlace(window);
        } else if (type == QEvent::Hide && !event->spontaneous()) {
            // Minimised by the window system, a window is still to be put where it was to be once
            // it shows again; hidden by the program, it is placed anew when it shows.
            forget(watched);
            watched->setProperty(LastNormalArea, QVariant());
        } else if (type == QEvent::Expose) {
            checkFramed(watched);
            if (const auto* handle = qobject_cast<const QWindow*>(watched); handle && handle->handle()) {
                if (QWidget* window = QWidget::find(handle->winId()))
                    noteNormalPlace(*window);
            }
        }
        return false;
    }

private:
    struct Shown {
        QPointer<QWidget> window;
        // Where its frame was given to be as it showed, or once it comes to its normal state.
        std::optional<QPoint> frameAt;
        // The size it was given, where the frame it was expected to get made it smaller.
        QSize sizeGiven;
        // The frame it was placed by once it was exposed, and its client area then.
        std::optional<QMargins> placedBy{};
        QRect placedAt{};
        // The window system has told its frame since it showed.
        bool told = false;
    };

    // Where a window on the screen in its normal state has its client area, read as it moves or
    // is sized: as it minimises it, the window manager may be moving it away (openbox draws it
    // going to the taskbar), and the place read then is not the one it had.
    static void noteNormalPlace(QWidget& window)
    {
        if (framedWindow(window) && window.isVisible() && normal(window) && exposed(window))
            window.setProperty(LastNormalArea, clientArea(window));
    }

    // Where the window's frame was when it was last seen on the screen in its normal state, or
    // where it is where it has not been seen so.
    static QPoint normalFramePosition(const QWidget& window)
    {
        if (const QVariant last = window.property(LastNormalArea); last.isValid())
            return last.toRect().topLeft() - topLeftOf(knownFrame(window));
        return framePosition(window);
    }

    static QList<Shown>::iterator find(QList<Shown>& list, const QWidget& window)
    {
        return std::find_if(list.begin(), list.end(),
                            [&window](const Shown& entry) { return entry.window == &window; });
    }

    static bool holds(QList<Shown>& list, const QWidget& window) { return find(list, window) != list.end(); }

    static std::optional<Shown> take(QList<Shown>& list, const QWidget& window)
    {
        const auto found = find(list, window);
        if (found == list.end())
            return std::nullopt;
        const Shown shown = *found;
        list.erase(found);
        return shown;
    }

    // A window hidden by the program is placed anew when it shows, in its normal state; one
    // hidden while minimised or maximised still keeps the normal place it was given.
    void forget(const QObject* window)
    {
        m_unframed.removeIf(
            [window](const Shown& shown) { return !shown.window || shown.window.data() == window; });
        m_notNormal.removeIf([](const Shown& shown) { return !shown.window; });
    }

    // A window shown minimised or maximised that comes to its normal state goes where its frame
    // was given once it is exposed in that state, as one shown in its normal state does: the
    // window system placed it by a frame it had not given it yet, whose place, read back, may lie
    // a pixel off at a fractional scale.
    void takeNormalPlace(const QWidget& window)
    {
        if (!normal(window))
            return;
        const std::optional<Shown> shown = take(m_notNormal, window);
        if (!shown)
            return;
        // It is placed by the frame it comes to have in that state, whatever it was shown by.
        m_unframed.removeIf([&window](const Shown& entry) { return entry.window == &window; });
        m_unframed.append(*shown);
    }

    void checkFramed(const QObject* handle)
    {
        const auto shown = std::find_if(m_unframed.begin(), m_unframed.end(), [handle](const Shown& entry) {
            return entry.window && entry.window->windowHandle() == handle;
        });
        if (shown == m_unframed.end() || shown->placedBy || !exposed(*shown->window))
            return;
        place(*shown);
        // Placed by a frame the window system has told since the window showed, it is done; else it
        // waits for the window system's word.
        if (shown->told)
            m_unframed.erase(shown);
    }

    // Places a window that has been exposed by the frame it has been given.
    static void place(Shown& shown)
    {
        QWidget& window = *shown.window;
        const QMargins frame = knownFrame(window);
        if (window.windowState() == Qt::WindowNoState) {
            if (shown.sizeGiven.isValid())
                window.resize(shown.sizeGiven);
            if (shown.frameAt)
                placeFrame(window, *shown.frameAt, frame);
        }
        holdOnScreen(window, frame);
        shown.placedBy = frame;
        shown.placedAt = window.geometry();
    }

    // Shown windows that have not been exposed since, or whose frame the window system has not
    // told since.
    QList<Shown> m_unframed;
    // Windows shown minimised or maximised, with the place their frame was given, until they
    // come to their normal state.
    QList<Shown> m_notNormal;
};

} // namespace

QString shownCaption(const QString& caption)
{
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&' && i + 1 < caption.size())
            ++i;
        shown.append(caption.at(i));
    }
    return shown;
}

QRect frameCaptionRect(const QGroupBox& frame)
{
    if (frame.title().isEmpty())
        return {};
    QStyleOptionGroupBox option;
    option.initFrom(&frame);
    option.text = frame.title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    if (frame.isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    return frame.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &frame);
}

int titleBarWidth(const QWidget& window)
{
    QFont bold = window.font();
    bold.setBold(true);
    // The window icon and three buttons, each about as wide as the bar is high, and as much
    // again for the gaps between them and round the caption.
    constexpr int BarItems = 5;
    return QFontMetrics(bold).horizontalAdvance(window.windowTitle()) +
           BarItems * window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

int textBoxWidth(const QWidget& box, const QStringList& texts)
{
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, box.fontMetrics().horizontalAdvance(text));
    return box.width() - textRoom(box).width() + widest;
}

double captionStretch(const QWidget& control)
{
    const int width = control.width();
    if (width <= 0)
        return 1;
    if (control.layout())
        return ratio(control.minimumSizeHint().width(), width);
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        if (label->text().isEmpty() || label->wordWrap())
            return 1;
        return ratio(label->sizeHint().width(), width);
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        const QString caption = shownCaption(button->text());
        const QRect room = buttonCaptionRoom(*button);
        if (caption.isEmpty() || room.isNull())
            return 1;
        return ratio(width - room.width() + button->fontMetrics().horizontalAdvance(caption), width);
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(&control))
        return ratio(box->minimumSizeHint().width(), width);
    if (const QStringList texts = fixedTexts(control); !texts.isEmpty())
        return ratio(textBoxWidth(control, texts), width);
    return 1;
}

double captionStretchDown(const QWidget& control, int width)
{
    const int height = control.height();
    if (height <= 0)
        return 1;
    if (control.layout()) {
        const int needed =
            control.hasHeightForWidth() ? control.heightForWidth(width) : control.minimumSizeHint().height();
        return ratio(needed, height);
    }
    if (const auto* label = qobject_cast<const QLabel*>(&control)) {
        if (label->text().isEmpty())
            return 1;
        return ratio(label->wordWrap() ? label->heightForWidth(width) : label->sizeHint().height(),
                     labelRoomDown(*label));
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control)) {
        const QRect room = buttonCaptionRoom(*button);
        if (shownCaption(button->text()).isEmpty() || room.isNull())
            return 1;
        return ratio(height - room.height() + button->fontMetrics().height(), height);
    }
    if (qobject_cast<const QComboBox*>(&control) || qobject_cast<const QLineEdit*>(&control))
        return ratio(height - textRoom(control).height() + control.fontMetrics().height(), height);
    return 1;
}

Stretch fitCaptions(QWidget& window)
{
    return fitCaptions(window, freeArea(window));
}

QMargins frameMargins(const QWidget& window)
{
    if (!framedWindow(window))
        return {};
    if (const QMargins own = knownFrame(window); !own.isNull() || exposed(window))
        return own;
    // The window system frames the program's windows alike.
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != &window && other->isVisible() && framedWindow(*other)) {
            if (const QMargins known = knownFrame(*other); !known.isNull() || exposed(*other))
                return known;
        }
    }
    // Before any window is framed: a border as the style draws one round a window, and a title
    // bar high enough for the caption in a bold face of the window's font.
    const QStyle* style = window.style();
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    QFont bold = window.font();
    bold.setBold(true);
    const int bar =
        std::max(style->pixelMetric(QStyle::PM_TitleBarHeight), QFontMetrics(bold).height() + 2 * border);
    return {border, bar + border, border, border};
}

QRect clientArea(const QWidget& window)
{
    // Qt keeps the place the window manager's notices of a move give, and some window managers
    // give the frame's place there once the operator has dragged the window.
    if (const std::optional<QRect> native = x11NativeClientArea(window))
        return {programPixels(window, native->topLeft()), window.size()};
    return window.geometry();
}

QRect normalClientArea(const QWidget& window)
{
    if (const QVariant last = window.property(LastNormalArea); last.isValid() && !normal(window))
        return last.toRect();
    return clientArea(window);
}

QPoint framePosition(const QWidget& window)
{
    // Qt's own place of the frame stands where the window system says nothing of it.
    const std::optional<QMargins> frame = windowSystemFrame(window);
    if (!frame)
        return window.pos();
    return clientArea(window).topLeft() - QPoint(frame->left(), frame->top());
}

void setFrameReader(FrameReader reader)
{
    frameReader() = std::move(reader);
}

namespace {

constexpr char ScreenKeeperName[] = "ScreenKeeper";

ScreenKeeper* screenKeeper()
{
    return static_cast<ScreenKeeper*>(
        qApp->findChild<QObject*>(QLatin1String(ScreenKeeperName), Qt::FindDirectChildrenOnly));
}

} // namespace

void keepOnScreen(QWidget& window)
{
    keepOnScreen(window, frameMargins(window));
}

void keepOnScreen(QWidget& window, const QMargins& frame)
{
    holdOnScreen(window, frame);
}

namespace {

std::optional<QPoint> holdOnScreen(QWidget& window, const QMargins& frame)
{
    if (!normal(window))
        return std::nullopt;
    const QScreen* screen = screenOf(window);
    if (!screen)
        return std::nullopt;
    const QRect free = screen->availableGeometry();
    holdTo(window, free.size().shrunkBy(frame));
    const bool framed = !knownFrame(window).isNull();
    // A window that the window system is left to place is placed on the screen by it.
    if (!window.testAttribute(Qt::WA_Moved) && !framed)
        return std::nullopt;
    // A framed window's frame lies round its client area; the place of one not yet framed is
    // that of its frame.
    const QRect outer =
        framed ? window.geometry().marginsAdded(frame) : QRect(window.pos(), window.size().grownBy(frame));
    QRect held = outer;
    // The bottom right corner first, so that the title bar is what stays on the screen.
    held.moveRight(std::min(held.right(), free.right()));
    held.moveBottom(std::min(held.bottom(), free.bottom()));
    held.moveLeft(std::max(held.left(), free.left()));
    held.moveTop(std::max(held.top(), free.top()));
    // A window about to be framed is placed here in any case: the window system would take the
    // place it was given as its client area's once showing has changed its size.
    const bool framing = window.testAttribute(Qt::WA_WState_Created) && !framed;
    if (framing || held.topLeft() != outer.topLeft())
        placeFrame(window, held.topLeft(), frame);
    if (!framing)
        return std::nullopt;
    return outer.topLeft();
}

} // namespace

bool settleOnProgramPixels(QWidget& window)
{
    QWindow* handle = window.windowHandle();
    if (!handle || !window.isVisible() || !normal(window))
        return true;
    // While a mouse button is held the operator may still be dragging or sizing the window, and
    // the window manager, which moves it meanwhile, would undo the step.
    if (x11ButtonHeld(window))
        return false;
    // Setting the place it has makes it a place the program gave, which the window system is told
    // again as the window next shows.
    handle->setPosition(handle->position());
    const std::optional<QRect> native = x11NativeClientArea(window);
    const QRect place = clientArea(window);
    if (!native || *native == nativePixels(window, place))
        return true;
    // Qt tells the window system only a place that differs from the one it keeps: a step aside
    // and back puts the window where the program's pixels say.
    handle->setGeometry(place.translated(1, 0));
    handle->setGeometry(place);
    return true;
}

void keepWindowsOnScreen()
{
    if (screenKeeper())
        return;
    auto* keeper = new ScreenKeeper(qApp);
    keeper->setObjectName(QLatin1String(ScreenKeeperName));
    qApp->installEventFilter(keeper);
    qApp->installNativeEventFilter(keeper);
}

Stretch fitCaptions(QWidget& window, QSize area)
{
    Stretch stretch;
    forEachPlaced(window, [&stretch](QWidget& control) {
        stretch.across = std::max(stretch.across, captionStretch(control));
    });
    forEachPlaced(window, [&stretch](QWidget& control) {
        stretch.down =
            std::max(stretch.down, captionStretchDown(control, scaled(control.width(), stretch.across)));
    });
    if (stretch.across > 1 || stretch.down > 1) {
        forEachPlaced(window, [stretch](QWidget& control) {
            const QRect place = control.geometry();
            const int left = scaled(place.left(), stretch.across);
            const int top = scaled(place.top(), stretch.down);
            control.setGeometry(left, top, scaled(place.left() + place.width(), stretch.across) - left,
                                scaled(place.top() + place.height(), stretch.down) - top);
        });
        // A label that reached over the control below it ends where that control begins.
        forEachPlaced(window, [](QWidget& control) {
            if (auto* label = qobject_cast<QLabel*>(&control))
                label->resize(label->width(), labelRoomDown(*label));
        });
    }
    const int added = clearFrameCaptions(window);
    const QSize size(scaled(window.width(), stretch.across), scaled(window.height(), stretch.down) + added);
    if (size != window.size()) {
        if (window.minimumSize() == window.maximumSize())
            window.setFixedSize(size);
        else
            window.resize(size);
    }
    holdTo(window, area);
    return stretch;
}

} // namespace qm

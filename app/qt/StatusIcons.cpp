/*
 * Maps each IconId to an SVG compiled into the library and hands out shared QIcon objects. The
 * first call to IconFor registers the resources and then builds all five icons, so later calls
 * only pick a reference.
 */
#include "app/qt/StatusIcons.h"

#include <QString>

// The icons are compiled into this library; a static library must register
// its resources explicitly.
static void InitIconResources() { Q_INIT_RESOURCE(kestrane); }

namespace kestrane::qt {
namespace {

QString ResourcePath(IconId id) {
    switch (id) {
        case IconId::Application:
            return QStringLiteral(":/icons/kestrane.svg");
        case IconId::Error:
            return QStringLiteral(":/icons/error.svg");
        case IconId::Globe:
            return QStringLiteral(":/icons/globe.svg");
        case IconId::Missed:
            return QStringLiteral(":/icons/missed.svg");
        case IconId::NewError:
            return QStringLiteral(":/icons/error-new.svg");
    }
    // Reached only for a value outside the enumerators; the empty path gives a null icon.
    return {};
}

}  // namespace

const QIcon& IconFor(IconId id) {
    // Function statics initialize in order of declaration, so this must stay above the icons,
    // whose files are found only once registered.
    static const bool registered = (InitIconResources(), true);
    (void)registered;
    static const QIcon application(ResourcePath(IconId::Application));
    static const QIcon error(ResourcePath(IconId::Error));
    static const QIcon globe(ResourcePath(IconId::Globe));
    static const QIcon missed(ResourcePath(IconId::Missed));
    static const QIcon newError(ResourcePath(IconId::NewError));
    switch (id) {
        case IconId::Application:
            return application;
        case IconId::Error:
            return error;
        case IconId::Missed:
            return missed;
        case IconId::NewError:
            return newError;
        // Leaves the switch, so an id outside the enumerators gets the globe too.
        case IconId::Globe:
            break;
    }
    return globe;
}

}  // namespace kestrane::qt

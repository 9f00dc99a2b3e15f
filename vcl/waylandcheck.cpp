#include "vcl/waylandcheck.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace
{

// The platforms Qt tries, in its own order: those QT_QPA_PLATFORM names, else Wayland in a
// Wayland session and then X11.
QByteArrayList PlatformsQtTries()
{
    QByteArrayList platforms;
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    if (!asked.isEmpty()) {
        for (const QByteArray &entry : asked.split(';'))
            platforms += entry.split(':').constFirst().trimmed(); // options follow a colon
        return platforms;
    }
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
        platforms += "wayland";
    platforms += "xcb";
    return platforms;
}

bool IsWayland(const QByteArray &platform)
{
    return platform.startsWith("wayland");
}

// Any platform but X11 without a display is taken to draw; if it cannot, Qt says why itself.
bool DrawsWithoutWayland(const QByteArray &platform)
{
    return !IsWayland(platform) && !(platform == "xcb" && qEnvironmentVariableIsEmpty("DISPLAY"));
}

// Where Qt looks for platform plugins: QT_QPA_PLATFORM_PLUGIN_PATH itself, the "platforms"
// folder of each entry of QT_PLUGIN_PATH and of Qt's own plugin folder.
bool WaylandPluginInstalled()
{
    QStringList folders;
    const QString own = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!own.isEmpty())
        folders += own;
    for (const QString &path :
         qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
        folders += path + QStringLiteral("/platforms");
    folders += QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    const QStringList plugin{QStringLiteral("libqwayland*.so")};
    for (const QString &folder : folders) {
        if (!QDir(folder).entryList(plugin, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

} // namespace

bool ReportMissingWaylandPlugin()
{
    const QByteArrayList platforms = PlatformsQtTries();
    if (!std::any_of(platforms.cbegin(), platforms.cend(), IsWayland) ||
        std::any_of(platforms.cbegin(), platforms.cend(), DrawsWithoutWayland) ||
        WaylandPluginInstalled())
        return false;
    std::fprintf(stderr,
                 "%s: Qt's Wayland platform plugin is not installed, and without it there is no "
                 "display to draw on here: install the package qt6-wayland\n",
                 program_invocation_short_name);
    return true;
}

#include "main/shell/StatusMenu.h"

#include "main/capture/CaptureMode.h"
#include "main/common/Localization.h"
#include "main/common/ShortcutText.h"
#include "main/library/DisplayName.h"
#include "main/shell/DesktopHotKeys.h"
#include "main/style/Palette.h"
#include "platform/symbols/Symbols.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QVariant>

namespace pemblo {

namespace {

constexpr int iconSide = 16;
// Widest a recent work's name is shown, in pixels.
constexpr int recentTitleWidth = 360;

// The symbol with a check mark on an accent disc at its lower right: a checked item with an
// icon shows no check indicator of its own (the style only frames the icon faintly).
QIcon checkedSymbol(const QString& name, const QColor& ink) {
    QIcon icon;
    for (double dpr : {1.0, 2.0}) {
        QImage image = Symbols::image(name, iconSide, ink, dpr);
        if (image.isNull()) continue;
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            const QRectF badge(iconSide * 0.42, iconSide * 0.42, iconSide * 0.58, iconSide * 0.58);
            painter.setPen(Qt::NoPen);
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.drawEllipse(badge.adjusted(-1, -1, 1, 1));
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setBrush(QColor(palette::deskAccent));
            painter.drawEllipse(badge);
            Symbols::draw(painter, QStringLiteral("checkmark"), badge.adjusted(2, 2, -2, -2), Qt::white);
        }
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

// The icons are made once per symbol and colour and kept with the menu, which lives as long
// as the application: every opening shows the same icons instead of new ones.
QIcon symbol(QMenu& menu, const QString& name, bool checked = false) {
    const QColor ink = menu.palette().color(QPalette::WindowText);
    const QByteArray key =
        "pembloIcon:" + name.toUtf8() + ':' + ink.name(QColor::HexArgb).toLatin1() + (checked ? ":checked" : "");
    const QVariant kept = menu.property(key.constData());
    if (kept.canConvert<QIcon>()) return kept.value<QIcon>();
    QIcon icon = checked ? checkedSymbol(name, ink) : Symbols::icon(name, iconSide, ink);
    menu.setProperty(key.constData(), QVariant::fromValue(icon));
    return icon;
}

// Shown beside an item only: the global hot keys do the work.
void showShortcut(QAction* action, const QKeySequence& keys) {
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
}

// One choice among the presets: an exclusive group, shown with radio marks.
template <class Preset>
QMenu* presetMenu(QMenu& parent, Preset current, const std::function<void(QAction*)>& choose) {
    auto* sub = new QMenu(&parent);
    auto* group = new QActionGroup(sub);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (Preset preset : Preset::allCases()) {
        QAction* item = sub->addAction(StatusMenu::escapedTitle(preset.label()));
        item->setData(preset.rawValue());
        item->setCheckable(true);
        item->setChecked(preset == current);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, item, [item, choose] {
            if (choose) choose(item);
        });
    }
    return sub;
}

}  // namespace

QString StatusMenu::escapedTitle(const QString& title) {
    QString out = title;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

void StatusMenu::rebuild(QMenu& menu, const StatusMenuState& state, const StatusMenuActions& actions) {
    menu.clear();
    // clear() leaves submenus of earlier openings behind as children.
    for (QMenu* old : menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) delete old;

    auto plain = [](const std::function<void()>& f) {
        return [f] {
            if (f) f();
        };
    };

    const auto modes = CaptureMode::allCases();
    for (int i = 0; i < static_cast<int>(modes.size()); ++i) {
        const CaptureMode mode = modes[static_cast<std::size_t>(i)];
        QAction* item = menu.addAction(escapedTitle(mode.title()));
        item->setIcon(symbol(menu, mode.icon()));
        item->setData(i);
        showShortcut(item, shortcutKeys(mode.shortcut()));
        item->setEnabled(!state.busy);
        QObject::connect(item, &QAction::triggered, item, [item, f = actions.capture] {
            if (f) f(item);
        });
    }

    QAction* stop = menu.addAction(escapedTitle(L("结束采集")));
    stop->setIcon(symbol(menu, QStringLiteral("stop.circle")));
    showShortcut(stop, shortcutKeys(DesktopHotKeys::label(0)));
    stop->setEnabled(state.canStop);
    QObject::connect(stop, &QAction::triggered, stop, plain(actions.stop));

    menu.addSeparator();

    QAction* audio = menu.addAction(escapedTitle(L("录制系统声音")));
    audio->setIcon(symbol(menu, QStringLiteral("speaker.wave.2"), state.systemAudio));
    audio->setCheckable(true);
    audio->setChecked(state.systemAudio);
    audio->setEnabled(!state.busy);
    QObject::connect(audio, &QAction::triggered, audio, plain(actions.toggleAudio));

    QMenu* shots = presetMenu(menu, state.screenshotExportPreset, actions.screenshotQuality);
    shots->setTitle(escapedTitle(L("截图导出画质")));
    shots->setIcon(symbol(menu, QStringLiteral("photo")));
    menu.addMenu(shots)->setEnabled(!state.busy);

    QMenu* videos = presetMenu(menu, state.videoQuality, actions.quality);
    videos->setTitle(escapedTitle(L("录屏画质")));
    videos->setIcon(symbol(menu, QStringLiteral("slider.horizontal.3")));
    menu.addMenu(videos)->setEnabled(!state.busy);

    auto* recent = new QMenu(&menu);
    recent->setTitle(escapedTitle(L("最近作品")));
    recent->setIcon(symbol(menu, QStringLiteral("clock")));
    if (state.outputs.isEmpty()) {
        recent->addAction(escapedTitle(L("保存后的图片和视频会显示在这里。")))->setEnabled(false);
    } else {
        for (const OutputItem& output : state.outputs.mid(0, recentLimit)) {
            QAction* item =
                recent->addAction(escapedTitle(shownName(output.title(), recent->fontMetrics(), recentTitleWidth)));
            item->setIcon(symbol(menu, output.isVideo() ? QStringLiteral("film") : QStringLiteral("photo")));
            item->setData(output.url);
            QObject::connect(item, &QAction::triggered, item, [item, f = actions.openOutput] {
                if (f) f(item);
            });
        }
    }
    menu.addMenu(recent);

    QAction* reveal = menu.addAction(escapedTitle(L("打开保存目录")));
    reveal->setIcon(symbol(menu, QStringLiteral("folder")));
    QObject::connect(reveal, &QAction::triggered, reveal, plain(actions.revealOutputs));

    menu.addSeparator();

    QAction* home = menu.addAction(escapedTitle(L("打开Pemblo")));
    home->setIcon(symbol(menu, QStringLiteral("square.grid.2x2")));
    QObject::connect(home, &QAction::triggered, home, plain(actions.showHome));

    if (actions.quitItem) {
        QAction* quit = actions.quitItem(&menu);
        quit->setIcon(symbol(menu, QStringLiteral("power")));
        // Shown only: an item of a menu takes no shortcut while its menu is open (the
        // menu's owner keeps a shortcut of its own for that).
        quit->setShortcutContext(Qt::WidgetShortcut);
        quit->setShortcutVisibleInContextMenu(true);
        menu.addAction(quit);
    }
}

}  // namespace pemblo

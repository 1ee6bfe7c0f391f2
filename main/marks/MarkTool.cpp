/*
 * Maps each tool to its raw string, localized title and symbol name by switches over the enum
 * value, and finds a tool again from its raw string. The switches have no default, so a value
 * outside the enum reaches the return below them and yields an empty string or nullopt.
 */
#include "main/marks/MarkTool.h"

#include "main/common/Localization.h"

namespace pemblo {

// Compares against rawValue() of each entry in allCases(), so both directions share one table:
// "pen" gives pen, while "Pen" and an empty string give nullopt.
std::optional<MarkTool> MarkTool::fromRawValue(const QString& raw) {
    for (const MarkTool tool : allCases())
        if (tool.rawValue() == raw) return tool;
    return std::nullopt;
}

QString MarkTool::rawValue() const {
    switch (value_) {
        case select: return QStringLiteral("select");
        case pen: return QStringLiteral("pen");
        case arrow: return QStringLiteral("arrow");
        case box: return QStringLiteral("box");
        case highlight: return QStringLiteral("highlight");
        case text: return QStringLiteral("text");
        case mosaic: return QStringLiteral("mosaic");
    }
    return {};
}

QString MarkTool::title() const {
    switch (value_) {
        case select: return L("选择标记");
        case pen: return L("画笔");
        case arrow: return L("箭头");
        case box: return L("矩形");
        case highlight: return L("高亮");
        case text: return L("文本");
        case mosaic: return L("马赛克");
    }
    return {};
}

std::optional<QString> MarkTool::icon() const {
    switch (value_) {
        case select: return QStringLiteral("cursorarrow");
        case pen: return QStringLiteral("pencil");
        case arrow: return QStringLiteral("arrow.up.right");
        case box: return QStringLiteral("rectangle");
        case highlight: return QStringLiteral("highlighter");
        case text: return QStringLiteral("textformat");
        case mosaic: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace pemblo

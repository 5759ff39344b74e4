/*
 * Stores a widget's environment values in a QObject child found by its object name, so no table
 * outside the widget tree is needed. Writing creates the child on first use, while reading never
 * does. The pointer that ownValue returns leads into that child: it ends with the widget, and a
 * later write under the same key changes what it points at.
 */
#include "UIComponents/widgets/Environment.h"

#include <QObject>

#include <map>

namespace lumora::uicomponents {
namespace environment_detail {
namespace {

// The values a widget set, kept in a hidden child so they end with it.
class Values : public QObject {
public:
    explicit Values(QWidget* owner) : QObject(owner) { setObjectName(QString::fromLatin1(objectNameOfValues)); }
    static constexpr const char* objectNameOfValues = "lumora-environment";
    std::map<std::type_index, std::any> values;
};

Values* valuesOf(const QWidget* widget) {
    return widget->findChild<Values*>(QString::fromLatin1(Values::objectNameOfValues), Qt::FindDirectChildrenOnly);
}

}  // namespace

const std::any* ownValue(const QWidget* widget, std::type_index key) {
    const Values* values = valuesOf(widget);
    if (values == nullptr) return nullptr;
    const auto found = values->values.find(key);
    return found == values->values.end() ? nullptr : &found->second;
}

void setOwnValue(QWidget* widget, std::type_index key, std::any value) {
    Values* values = valuesOf(widget);
    if (values == nullptr) values = new Values(widget);
    values->values.insert_or_assign(key, std::move(value));
}

}  // namespace environment_detail
}  // namespace lumora::uicomponents

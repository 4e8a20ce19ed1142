#include "skin/Accessibility.h"

#include "skin/CheckPictureButton.h"
#include "skin/ErrorBox.h"
#include "skin/GlowLabel.h"
#include "skin/PictureToolBar.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace tunelix::skin {

namespace {

class CheckPictureButtonAccessible : public QAccessibleWidget
{
public:
    explicit CheckPictureButtonAccessible(CheckPictureButton *button)
        : QAccessibleWidget(button, QAccessible::CheckBox)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        // Its hint is its name where the window gave it none.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->toolTip();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return QStringList { toggleAction() } + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name != toggleAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        CheckPictureButton *b = button();
        runHandler(b, [b] { b->setChecked(!b->isChecked()); });
    }

private:
    CheckPictureButton *button() const { return static_cast<CheckPictureButton *>(widget()); }
};

class GlowLabelAccessible : public QAccessibleWidget
{
public:
    explicit GlowLabelAccessible(GlowLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const QString shown = static_cast<GlowLabel *>(widget())->text();
        if (t == QAccessible::Name)
            return widget()->accessibleName().isEmpty() ? shown : widget()->accessibleName();
        if (t == QAccessible::Value)
            return shown;
        return QAccessibleWidget::text(t);
    }
};

bool isClass(const QString &className, const QMetaObject &meta) { return className == QLatin1String(meta.className()); }

QAccessibleInterface *skinFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (isClass(className, CheckPictureButton::staticMetaObject))
        return new CheckPictureButtonAccessible(static_cast<CheckPictureButton *>(object));
    if (isClass(className, GlowLabel::staticMetaObject))
        return new GlowLabelAccessible(static_cast<GlowLabel *>(object));
    if (isClass(className, PictureToolBar::staticMetaObject))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::ToolBar);
    return nullptr;
}

} // namespace

void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(skinFactory);
        return true;
    }();
    (void)installed;
}

} // namespace tunelix::skin

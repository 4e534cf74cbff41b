/*
 * Constructs the root widget, keeping the engine pointer and naming the object.
 */
#include "RootView.h"

RootView::RootView(Engine *engine, QWidget *parent) : QWidget(parent), m_engine(engine)
{
    setObjectName(QStringLiteral("RootView"));
}

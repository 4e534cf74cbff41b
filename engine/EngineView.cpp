/*
 * Hosts one root widget in a vertical layout with no margins or spacing; setRootView deletes the
 * previous root and signals each change.
 */
#include "engine/EngineView.h"

#include <QVBoxLayout>

EngineView::EngineView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void EngineView::setRootView(QWidget *root)
{
    if (m_root == root)
        return;
    delete m_root;
    m_root = root;
    if (root)
        layout()->addWidget(root);
    emit rootViewChanged(root);
}

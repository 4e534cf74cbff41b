#pragma once

#include <QString>
#include <functional>

class AddItemModel;
class AppLocalizations;
class AppProviders;
class QWidget;

// What the item editor opens over itself: the category picker, the password generator, the
// colour palette, the password history and the question before a deletion. Each writes its
// answer into the AddItemModel.
class AddItemSheets {
public:
    // screen: the editor the sheets are opened over.
    AddItemSheets(AppProviders &providers, AddItemModel &model, const AppLocalizations &l, QWidget &screen);

    void openCategoryPicker();
    // used gets the password the user took from the generator.
    void openGenerator(std::function<void(const QString &password)> used);
    void openColorSheet();
    void openHistorySheet();
    void confirmDelete();

private:
    AppProviders &m_providers;
    AddItemModel &m_model;
    const AppLocalizations &m_l;
    QWidget &m_screen;
};

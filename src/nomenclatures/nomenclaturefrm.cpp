/*
 * Shows the articles in a grid and runs their add, edit and delete through the functions of
 * nomenclatures.h. Add and edit load the file into the cache table of the shared editor window,
 * fill that editor and save only after Execute returns true; article_ carries the record between
 * these steps. ArticleNomDetailForm must therefore point to a window before these actions run.
 */
#include "nomenclatures/nomenclaturefrm.h"

#include "nomenclatures/articlenomdetailfrm.h"
#include "nomenclatures/listwindow.h"
#include "nomenclatures/nomenclatures.h"
#include "ui_nomenclaturefrm.h"
#include "widgets/guard.h"
#include "widgets/modal.h"

namespace rs {

TNomenclatureForm* NomenclatureForm = nullptr;

TNomenclatureForm::TNomenclatureForm(QWidget* parent)
    : ui::Form(parent), ui_(std::make_unique<Ui::TNomenclatureForm>()) {
    ui_->setupUi(this);
    setUpWindow(240, 300);
    ui::setUpListGrid(*ui_->sgrArticlesNom);
    ui::setFonts({ui_->btnAdd, ui_->btnEdit, ui_->btnDelete, ui_->btnClose},
                 ui::pixelFont("Arial", 13));
    ui_->sgrArticlesNom->setTable(list_);

    ui::onEvent(ui_->btnAdd, &QPushButton::clicked, this, &TNomenclatureForm::btnAddClick);
    ui::onEvent(ui_->btnEdit, &QPushButton::clicked, this, &TNomenclatureForm::btnEditClick);
    ui::onEvent(ui_->btnDelete, &QPushButton::clicked, this, &TNomenclatureForm::btnDeleteClick);
    ui::onEvent(ui_->btnClose, &QPushButton::clicked, this, &TNomenclatureForm::btnCloseClick);
}

TNomenclatureForm::~TNomenclatureForm() {
    // The grid shows list_, which dies before the dialog's children do.
    delete ui_->sgrArticlesNom;
}

void TNomenclatureForm::FormShow() {
    ui_->sgrArticlesNom->setFocus();
    ui::rebuildList(*ui_->sgrArticlesNom, list_, buildArticleList);
}

void TNomenclatureForm::btnAddClick() {
    TArticleNomDetailForm& editor = *ArticleNomDetailForm;
    editor.Reset();
    // The number shown is provisional: with 41 as the largest id the editor shows 42, but if
    // another program adds 42 meanwhile, saveArticleAdd numbers this record 43.
    editor.SetId(beginArticleAdd(editor.sgrArticleCache, article_));
    if (!editor.Execute())
        return;
    saveArticleAdd(editor.sgrArticleCache, article_, editor.Texts());
    FormShow();
}

void TNomenclatureForm::btnEditClick() {
    const auto id = ui::selectedListId(*ui_->sgrArticlesNom, list_);
    if (!id)
        return;
    TArticleNomDetailForm& editor = *ArticleNomDetailForm;
    editor.Reset();
    if (!beginArticleEdit(editor.sgrArticleCache, article_, *id))
        return;
    editor.SetId(article_.id);
    editor.SetTexts(articleTexts(article_));
    if (!editor.Execute())
        return;
    // Looks the row up again by article_.id in a freshly loaded file, so it may have moved since
    // the editor opened.
    saveArticleEdit(editor.sgrArticleCache, article_, editor.Texts());
    FormShow();
}

void TNomenclatureForm::btnDeleteClick() {
    const auto id = ui::selectedListId(*ui_->sgrArticlesNom, list_);
    if (!id)
        return;
    // The editor is not shown here; only its cache is borrowed. When sales of the article exist,
    // deleteArticle throws and the list is not rebuilt.
    if (deleteArticle(ArticleNomDetailForm->sgrArticleCache, *id))
        FormShow();
}

void TNomenclatureForm::btnCloseClick() {
    close();
}

} // namespace rs

/*
 * Binds the shared list window and detail editor templates to the article and customer
 * nomenclatures. Each specialized constructor has an empty body and delegates to a general
 * constructor of its template, passing a fresh Ui object and member pointers to the widgets which
 * that shared code works on. The four global form pointers start as null, and the list
 * constructors name their editors through two of them.
 */
#include "nomenclatures/nomenclaturewindows.h"

#include "ui_articlenomdetailfrm.h"
#include "ui_customernomdetailfrm.h"
#include "ui_customernomfrm.h"
#include "ui_nomenclaturefrm.h"

namespace rs {

TArticleNomDetailForm* ArticleNomDetailForm = nullptr;
TNomenclatureForm* NomenclatureForm = nullptr;
TCustomerNomDetailForm* CustomerNomDetailForm = nullptr;
TCustomerNomForm* CustomerNomForm = nullptr;

} // namespace rs

namespace rs::ui {

template <>
DetailEditorOf<ArticleTexts>::DetailEditorOf(QWidget* parent)
    : DetailEditorOf(parent, resetArticleTexts, Ui::TArticleNomDetailForm(), 291,
                     &Ui::TArticleNomDetailForm::lblArticleIdData,
                     &Ui::TArticleNomDetailForm::edArticleNameData) {}

template <>
DetailEditorOf<CustomerTexts>::DetailEditorOf(QWidget* parent)
    : DetailEditorOf(parent, resetCustomerTexts, Ui::TCustomerNomDetailForm(), 297,
                     &Ui::TCustomerNomDetailForm::lblCustomerIdData,
                     &Ui::TCustomerNomDetailForm::edCustomerNameData) {}

// Pairs the list with the article editor's pointer and the grid sgrArticlesNom.
template <>
TNomenclatureForm::ListWindowOf(QWidget* parent)
    : ListWindowOf(parent, kArticleNomenclature, ArticleNomDetailForm, Ui::TNomenclatureForm(),
                   &Ui::TNomenclatureForm::sgrArticlesNom) {}

template <>
TCustomerNomForm::ListWindowOf(QWidget* parent)
    : ListWindowOf(parent, kCustomerNomenclature, CustomerNomDetailForm, Ui::TCustomerNomForm(),
                   &Ui::TCustomerNomForm::sgrCustomersNom) {}

} // namespace rs::ui

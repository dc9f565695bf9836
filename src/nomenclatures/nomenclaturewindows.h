#pragma once

// The article and the customer nomenclature: TNomenclatureForm (the article list with its
// stock) with its editor TArticleNomDetailForm on articles.xml, and TCustomerNomForm with
// TCustomerNomDetailForm on customers.xml. Each is the one list window or detail editor
// of listwindow.h over its nomenclature; its layout is its .ui file.

#include "nomenclatures/listwindow.h"

namespace rs {

using TArticleNomDetailForm = ui::DetailEditorOf<ArticleTexts>;
using TNomenclatureForm = ui::ListWindowOf<TArticle, ArticleTexts, TArticleNomDetailForm>;
using TCustomerNomDetailForm = ui::DetailEditorOf<CustomerTexts>;
using TCustomerNomForm = ui::ListWindowOf<TCustomer, CustomerTexts, TCustomerNomDetailForm>;

extern TArticleNomDetailForm* ArticleNomDetailForm;
extern TNomenclatureForm* NomenclatureForm;
extern TCustomerNomDetailForm* CustomerNomDetailForm;
extern TCustomerNomForm* CustomerNomForm;

} // namespace rs

namespace rs::ui {

template <> DetailEditorOf<ArticleTexts>::DetailEditorOf(QWidget* parent);
template <> DetailEditorOf<CustomerTexts>::DetailEditorOf(QWidget* parent);
template <> TNomenclatureForm::ListWindowOf(QWidget* parent);
template <> TCustomerNomForm::ListWindowOf(QWidget* parent);

} // namespace rs::ui

#pragma once

#include "records/records.h"
#include "storage/table.h"
#include "widgets/form.h"

#include <memory>

namespace Ui {
class TNomenclatureForm;
}

namespace rs {

// The article list with its stock: add, edit and delete articles of articles.xml.
class TNomenclatureForm : public ui::Form {
    Q_OBJECT
public:
    explicit TNomenclatureForm(QWidget* parent = nullptr);
    ~TNomenclatureForm() override;

private:
    void FormShow() override;
    void btnAddClick();
    void btnEditClick();
    void btnDeleteClick();
    void btnCloseClick();

    std::unique_ptr<Ui::TNomenclatureForm> ui_;
    Table list_;       // what sgrArticlesNom shows
    TArticle article_; // the editor actions' working record
};

extern TNomenclatureForm* NomenclatureForm;

} // namespace rs

#pragma once

#include "nomenclatures/nomenclatures.h"
#include "widgets/form.h"

#include <cstdint>
#include <memory>

namespace Ui {
class TArticleNomDetailForm;
}

namespace rs {

// The article editor: the article list fills it, shows it and reads it back.
class TArticleNomDetailForm : public ui::Form {
    Q_OBJECT
public:
    explicit TArticleNomDetailForm(QWidget* parent = nullptr);
    ~TArticleNomDetailForm() override;

    // Number "0", every box empty.
    void Reset();
    void SetId(std::int32_t id);
    void SetTexts(const ArticleTexts& texts);
    ArticleTexts Texts() const;

    // Shows the window modally; true only when it was closed by btnOk.
    bool Execute();

    void reject() override;

    // sgrArticleCache: the working copy of articles.xml, empty between actions.
    Table sgrArticleCache;

private:
    void FormShow() override;
    void btnOkClick();
    void btnCancelClick();

    std::unique_ptr<Ui::TArticleNomDetailForm> ui_;
    bool confirmed_ = false;
};

extern TArticleNomDetailForm* ArticleNomDetailForm;

} // namespace rs

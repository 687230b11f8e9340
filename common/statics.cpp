#include "statics.h"

// Host of the maker's business system that the default IE white-list entries name; a value of
// the build configuration (-DKORVANTA_BUSINESS_HOST=\"host\").
#ifndef KORVANTA_BUSINESS_HOST
#define KORVANTA_BUSINESS_HOST "his.brisvale.local"
#endif

const QString kProductName = QStringLiteral("Korvanta");

const std::map<double, std::string> kZoomFactorTable = {
    {0.3, "30%"},   {0.4, "40%"},   {0.5, "50%"},   {0.6, "60%"},   {0.7, "70%"},
    {0.8, "80%"},   {0.9, "90%"},   {1.0, "100%"},  {1.1, "110%"},  {1.2, "120%"},
    {1.25, "125%"}, {1.3, "130%"},  {1.35, "135%"}, {1.4, "140%"},  {1.5, "150%"},
    {1.6, "160%"},  {1.7, "170%"},  {1.8, "180%"},  {1.9, "190%"},  {2.0, "200%"},
    {2.5, "250%"},  {3.0, "300%"},  {3.5, "350%"},  {4.0, "400%"},  {4.5, "450%"},
    {5.0, "500%"},
};

const QStringList kIeWhiteListDefaults = {
    QStringLiteral("http://" KORVANTA_BUSINESS_HOST ":8082"),
    QStringLiteral("https://" KORVANTA_BUSINESS_HOST ":8082"),
    QStringLiteral(KORVANTA_BUSINESS_HOST ":8082"),
};


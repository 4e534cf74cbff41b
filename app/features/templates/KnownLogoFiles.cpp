/*
 * Lists the logo file names that ship as resources, answers whether a given name is one of them,
 * and builds the resource path for a name. The list lives in a function-local static, built once
 * on its first use and shared by every caller. Membership is checked through a set built once from
 * that same list, so each lookup is a hash lookup rather than a scan. Building the path does not
 * check membership.
 */
#include "features/templates/KnownLogoFiles.h"

#include <QSet>

// The returned reference stays valid for the rest of the run, because the list is a static
// initialised once; C++ makes that first initialisation thread-safe. Vector images come first and
// raster images after, and nothing here depends on that order.
const QStringList &KnownLogoFiles::names()
{
    // 118 pictures and 10 images; assets/templates.qrc ships exactly these.
    static const QStringList all{"adobe.svg",         "airbnb.svg",
                                 "alibaba.svg",       "aliexpress.svg",
                                 "amazon.svg",        "americanexpress.svg",
                                 "anthropic.svg",     "apple.svg",
                                 "applemusic.svg",    "asana.svg",
                                 "aws.svg",           "azure.svg",
                                 "battledotnet.svg",  "binance.svg",
                                 "bitbucket.svg",     "bofa.svg",
                                 "booking.svg",       "canva.svg",
                                 "cashapp.svg",       "chase.svg",
                                 "cloudflare.svg",    "coinbase.svg",
                                 "coursera.svg",      "crunchyroll.svg",
                                 "digitalocean.svg",  "discord.svg",
                                 "docker.svg",        "dropbox.svg",
                                 "duolingo.svg",      "ea.svg",
                                 "ebay.svg",          "epicgames.svg",
                                 "etsy.svg",          "evernote.svg",
                                 "expedia.svg",       "facebook.svg",
                                 "figma.svg",         "firebase.svg",
                                 "gcp.svg",           "github.svg",
                                 "gitlab.svg",        "godaddy.svg",
                                 "gogdotcom.svg",     "google.svg",
                                 "hbomax.svg",        "heroku.svg",
                                 "hilton.svg",        "hulu.svg",
                                 "instagram.svg",     "jetbrains.svg",
                                 "jira.svg",          "khanacademy.svg",
                                 "kucoin.svg",        "linkedin.svg",
                                 "lyft.svg",          "magento.svg",
                                 "mailchimp.svg",     "marriott.svg",
                                 "medium.svg",        "mercadolibre.svg",
                                 "microsoft.svg",     "mongodb.svg",
                                 "mssql.svg",         "namecheap.svg",
                                 "netflix.svg",       "netlify.svg",
                                 "nintendo.svg",      "notion.svg",
                                 "openai.svg",        "paramountplus.svg",
                                 "payoneer.svg",      "paypal.svg",
                                 "pinterest.svg",     "playstation.svg",
                                 "postgresql.svg",    "primevideo.svg",
                                 "quora.svg",         "rakuten.svg",
                                 "reddit.svg",        "revolut.svg",
                                 "riotgames.svg",     "roblox.svg",
                                 "rockstargames.svg", "salesforce.svg",
                                 "shopify.svg",       "signal.svg",
                                 "slack.svg",         "snapchat.svg",
                                 "soundcloud.svg",    "spotify.svg",
                                 "square.svg",        "steam.svg",
                                 "stripe.svg",        "supabase.svg",
                                 "target.svg",        "telegram.svg",
                                 "threads.svg",       "tiktok.svg",
                                 "trello.svg",        "tripadvisor.svg",
                                 "tumblr.svg",        "twitch.svg",
                                 "uber.svg",          "ubisoft.svg",
                                 "udemy.svg",         "venmo.svg",
                                 "vercel.svg",        "viber.svg",
                                 "walmart.svg",       "wechat.svg",
                                 "whatsapp.svg",      "wikipedia.svg",
                                 "wise.svg",          "woocommerce.svg",
                                 "wordpress.svg",     "x.svg",
                                 "xbox.svg",          "zoom.svg",
                                 "agoda.png",         "bestbuy.png",
                                 "citi.png",          "cryptodotcom.png",
                                 "disneyplus.png",    "kayak.png",
                                 "kraken.png",        "shein.png",
                                 "skyscanner.png",    "temu.png"};
    return all;
}

bool KnownLogoFiles::contains(const QString &fileName)
{
    // The set is filled from the list on the first call to contains and never changes after,
    // because the list is const. A name that appeared twice in the list would simply be stored
    // once.
    static const QSet<QString> set(names().cbegin(), names().cend());
    // The match is exact and case-sensitive on the whole file name, extension included: a name
    // lacking ".svg" or ".png", or differing only in letter case, is not found.
    return set.contains(fileName);
}

QString KnownLogoFiles::resourcePath(const QString &fileName)
{
    // The name is appended as given, with no check against the list, so an unknown name yields the
    // path of a resource that does not exist; for example "x.svg" becomes ":/assets/logos/x.svg",
    // where ":/" marks a path in Qt's resource system. Callers that need a real file should test
    // contains first.
    return QStringLiteral(":/assets/logos/") + fileName;
}

#!/usr/bin/env python3
"""Writes the service-template catalogue (assets/data/default_templates.json) and its logo files
(assets/logos/*.svg, *.png) and the resource list that ships them (assets/templates.qrc) from one
table.

Every logo is Drennvale's own monogram mark: one or two letters drawn with a simple stroke alphabet
defined below, sometimes with a ring, a rounded frame or a bar. No service's artwork is used. SVG
marks are one-colour shapes (the badge tints them); PNG marks are a coloured disc with white letters.

Run from anywhere: tools/catalogue/make_catalogue.py
"""
import json, math, os, struct, sys, zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# ---- field lists (label keys of the catalogue) --------------------------------------------------

def f(key, kind="text", secure=False, required=False):
    return {"labelKey": key, "type": kind, "isSecure": secure, "isRequired": required}

PASSWORD = f("field_password", "password", True, True)
TOTP = f("field_totp_seed", "text", True)
BACKUP = f("field_backup_codes", "multiline", True)
RECOVERY_CODE = f("field_recovery_code", "multiline", True)

FIELDS = {
    "web": [f("field_email", required=True), PASSWORD, TOTP],
    "social": [f("field_email_or_username", required=True), PASSWORD, TOTP, BACKUP],
    "phone_app": [f("field_phone", required=True), f("field_pin", "number", True), f("field_recovery_email")],
    "shop": [f("field_email_or_phone", required=True), PASSWORD, TOTP],
    "store_owner": [f("field_store_url", required=True), f("field_email", required=True), PASSWORD, TOTP],
    "store_admin": [f("field_store_url", required=True), f("field_username", required=True), PASSWORD,
                    f("field_api_key", "text", True)],
    "bank": [f("field_username", required=True), PASSWORD, f("field_customer_pin", "number", True), TOTP],
    "card": [f("field_username", required=True), PASSWORD, f("field_card_number"), f("field_card_cvc", "number", True)],
    "wallet_app": [f("field_email_or_phone", required=True), PASSWORD, f("field_pin", "number", True)],
    "cashtag": [f("field_cashtag", required=True), f("field_phone_or_email"), f("field_pin", "number", True)],
    "exchange": [f("field_email", required=True), PASSWORD, f("field_trading_password", "password", True), TOTP,
                 f("field_api_key", "text", True), f("field_secret_key", "text", True)],
    "payments_api": [f("field_email", required=True), PASSWORD, f("field_secret_key", "text", True), TOTP],
    "code_host": [f("field_username_or_email", required=True), PASSWORD, TOTP,
                  f("field_personal_access_token", "text", True), RECOVERY_CODE],
    "registry": [f("field_username", required=True), PASSWORD, f("field_personal_access_token", "text", True)],
    "api_platform": [f("field_email", required=True), PASSWORD, f("field_api_key", "text", True), TOTP],
    "deploy": [f("field_email", required=True), PASSWORD, f("field_api_token", "text", True), TOTP],
    "aws": [f("field_account_id", required=True), f("field_iam_user", required=True), PASSWORD,
            f("field_access_key_id"), f("field_secret_access_key", "text", True), TOTP],
    "azure": [f("field_email", required=True), PASSWORD, f("field_tenant_id"), TOTP],
    "gcp": [f("field_email", required=True), PASSWORD, f("field_project_id"), TOTP],
    "firebase": [f("field_email", required=True), PASSWORD, f("field_project_id"), f("field_api_key", "text", True)],
    "supabase": [f("field_email", required=True), PASSWORD, f("field_url"), f("field_anon_key", "text", True),
                 f("field_database_name")],
    "document_db": [f("field_email", required=True), PASSWORD, f("field_connection_string", "text", True),
                    f("field_database_name")],
    "sql_db": [f("field_host", required=True), f("field_port", "number"), f("field_username", required=True),
               PASSWORD, f("field_database_name")],
    "crm": [f("field_username", required=True), PASSWORD, f("field_security_token", "text", True)],
    "ide": [f("field_email", required=True), PASSWORD, f("field_licenseKey", "text", True)],
    "domains": [f("field_username", required=True), PASSWORD, f("field_support_pin", "number", True), TOTP],
    "dns": [f("field_email", required=True), PASSWORD, f("field_api_token", "text", True), TOTP],
    "site": [f("field_url", required=True), f("field_username", required=True), PASSWORD],
    "workspace": [f("field_workspace_url", required=True), f("field_email", required=True), PASSWORD, TOTP],
    "account": [f("field_email", required=True), PASSWORD, f("field_recovery_email"), f("field_phone"), BACKUP],
    "apple": [f("field_apple_id", required=True), PASSWORD, f("field_recovery_key", "text", True)],
    "console_game": [f("field_email", required=True), PASSWORD, BACKUP],
    "family_game": [f("field_email_or_username", required=True), PASSWORD, f("field_parental_pin", "number", True)],
    "game": [f("field_username", required=True), PASSWORD, f("field_email"), RECOVERY_CODE],
    "stream": [f("field_email", required=True), PASSWORD, f("field_parental_pin", "number", True)],
    "music": [f("field_email_or_username", required=True), PASSWORD],
    "travel": [f("field_email", required=True), PASSWORD, f("field_phone")],
    "loyalty": [f("field_email_or_member_num", required=True), PASSWORD],
    "ride": [f("field_phone_or_email", required=True), PASSWORD],
    "learn": [f("field_email", required=True), PASSWORD],
    "wiki": [f("field_username", required=True), PASSWORD, f("field_email")],
    "chat": [f("field_email", required=True), PASSWORD, TOTP, BACKUP],
    "login": [f("field_login_identifier", required=True), PASSWORD, f("field_notes", "multiline")],
}

# ---- the services: file stem, name, category, colour, address, field list, monogram, format ------

S = []
def svc(stem, name, category, color, url, fields, mark, png=False):
    S.append(dict(stem=stem, name=name, category=category, color=color, url=url, fields=fields, mark=mark, png=png))

# social
svc("facebook", "Facebook", "social", "1877F2", "https://www.facebook.com", "social", "F")
svc("instagram", "Instagram", "social", "E4405F", "https://www.instagram.com", "social", "IG")
svc("linkedin", "LinkedIn", "social", "0A66C2", "https://www.linkedin.com", "social", "IN")
svc("pinterest", "Pinterest", "social", "BD081C", "https://www.pinterest.com", "social", "P")
svc("reddit", "Reddit", "social", "FF4500", "https://www.reddit.com", "social", "R")
svc("snapchat", "Snapchat", "social", "FFFC00", "https://www.snapchat.com", "social", "SC")
svc("threads", "Threads", "social", "000000", "https://www.threads.net", "social", "T")
svc("tiktok", "TikTok", "social", "000000", "https://www.tiktok.com", "social", "TT")
svc("tumblr", "Tumblr", "social", "36465D", "https://www.tumblr.com", "social", "T")
svc("x", "X", "social", "000000", "https://x.com", "social", "X")
svc("discord", "Discord", "social", "5865F2", "https://discord.com", "chat", "D")
svc("telegram", "Telegram", "social", "26A5E4", "https://telegram.org", "phone_app", "TG")
svc("signal", "Signal", "social", "3A76F0", "https://signal.org", "phone_app", "S")
svc("viber", "Viber", "social", "7360F2", "https://www.viber.com", "phone_app", "V")
svc("wechat", "WeChat", "social", "07C160", "https://www.wechat.com", "ride", "WC")
svc("whatsapp", "WhatsApp", "social", "25D366", "https://www.whatsapp.com", "phone_app", "W")
svc("medium", "Medium", "social", "000000", "https://medium.com", "web", "M")
svc("quora", "Quora", "social", "B92B27", "https://www.quora.com", "web", "Q")
# e-commerce
svc("amazon", "Amazon", "ecommerce", "FF9900", "https://www.amazon.com", "shop", "A")
svc("alibaba", "Alibaba", "ecommerce", "FF6A00", "https://www.alibaba.com", "shop", "AB")
svc("aliexpress", "AliExpress", "ecommerce", "FF4747", "https://www.aliexpress.com", "shop", "AE")
svc("ebay", "eBay", "ecommerce", "E53238", "https://www.ebay.com", "shop", "E")
svc("etsy", "Etsy", "ecommerce", "F16521", "https://www.etsy.com", "shop", "E")
svc("mercadolibre", "Mercado Libre", "ecommerce", "FFE600", "https://www.mercadolibre.com", "shop", "ML")
svc("rakuten", "Rakuten", "ecommerce", "BF0000", "https://www.rakuten.com", "shop", "R")
svc("shopify", "Shopify", "ecommerce", "7AB55C", "https://www.shopify.com", "store_owner", "S")
svc("target", "Target", "ecommerce", "CC0000", "https://www.target.com", "shop", "T")
svc("walmart", "Walmart", "ecommerce", "0071CE", "https://www.walmart.com", "shop", "W")
svc("woocommerce", "WooCommerce", "ecommerce", "96588A", "https://woocommerce.com", "store_admin", "WC")
svc("magento", "Magento", "ecommerce", "EE672F", "https://business.adobe.com/products/magento/magento-commerce.html", "store_admin", "M")
svc("bestbuy", "Best Buy", "ecommerce", "0046BE", "https://www.bestbuy.com", "shop", "BB", png=True)
svc("shein", "SHEIN", "ecommerce", "000000", "https://www.shein.com", "shop", "SH", png=True)
svc("temu", "Temu", "ecommerce", "FB7701", "https://www.temu.com", "shop", "TE", png=True)
# finance
svc("americanexpress", "American Express", "finance", "2E77BC", "https://www.americanexpress.com", "card", "AX")
svc("bofa", "Bank of America", "finance", "012169", "https://www.bankofamerica.com", "bank", "BA")
svc("chase", "Chase", "finance", "117ACA", "https://www.chase.com", "bank", "C")
svc("citi", "Citi", "finance", "003B70", "https://www.citi.com", "bank", "CI", png=True)
svc("paypal", "PayPal", "finance", "003087", "https://www.paypal.com", "wallet_app", "PP")
svc("payoneer", "Payoneer", "finance", "FF4800", "https://www.payoneer.com", "wallet_app", "PY")
svc("revolut", "Revolut", "finance", "191C1F", "https://www.revolut.com", "wallet_app", "R")
svc("venmo", "Venmo", "finance", "008CFF", "https://venmo.com", "wallet_app", "V")
svc("wise", "Wise", "finance", "9FE870", "https://wise.com", "wallet_app", "W")
svc("square", "Square", "finance", "3E4348", "https://squareup.com", "payments_api", "SQ")
svc("cashapp", "Cash App", "finance", "00C244", "https://cash.app", "cashtag", "CA")
svc("stripe", "Stripe", "finance", "635BFF", "https://stripe.com", "payments_api", "S")
svc("binance", "Binance", "finance", "F0B90B", "https://www.binance.com", "exchange", "B")
svc("coinbase", "Coinbase", "finance", "0052FF", "https://www.coinbase.com", "exchange", "C")
svc("kucoin", "KuCoin", "finance", "23AF91", "https://www.kucoin.com", "exchange", "KC")
svc("kraken", "Kraken", "finance", "5741D9", "https://www.kraken.com", "exchange", "K", png=True)
svc("cryptodotcom", "Crypto.com", "finance", "103F68", "https://crypto.com", "exchange", "CR", png=True)
# productivity
svc("google", "Google", "productivity", "4285F4", "https://accounts.google.com", "account", "G")
svc("microsoft", "Microsoft", "productivity", "5E5E5E", "https://account.microsoft.com", "account", "MS")
svc("apple", "Apple", "productivity", "000000", "https://account.apple.com", "apple", "A")
svc("adobe", "Adobe", "productivity", "FF0000", "https://account.adobe.com", "web", "AD")
svc("asana", "Asana", "productivity", "F06A6A", "https://asana.com", "web", "AS")
svc("canva", "Canva", "productivity", "00C4CC", "https://www.canva.com", "web", "C")
svc("dropbox", "Dropbox", "productivity", "0061FF", "https://www.dropbox.com", "web", "DB")
svc("evernote", "Evernote", "productivity", "00A82D", "https://evernote.com", "web", "EN")
svc("figma", "Figma", "productivity", "F24E1E", "https://www.figma.com", "web", "F")
svc("jira", "Jira", "productivity", "0052CC", "https://www.atlassian.com/software/jira", "workspace", "J")
svc("notion", "Notion", "productivity", "000000", "https://www.notion.so", "web", "N")
svc("slack", "Slack", "productivity", "4A154B", "https://slack.com", "workspace", "SL")
svc("trello", "Trello", "productivity", "0052CC", "https://trello.com", "web", "TR")
svc("zoom", "Zoom", "productivity", "0B5CFF", "https://zoom.us", "web", "Z")
svc("mailchimp", "Mailchimp", "productivity", "FFE01B", "https://mailchimp.com", "api_platform", "MC")
svc("salesforce", "Salesforce", "productivity", "00A1E0", "https://login.salesforce.com", "crm", "SF")
# development
svc("github", "GitHub", "development", "181717", "https://github.com", "code_host", "GH")
svc("gitlab", "GitLab", "development", "FC6D26", "https://gitlab.com", "code_host", "GL")
svc("bitbucket", "Bitbucket", "development", "0052CC", "https://bitbucket.org", "code_host", "BB")
svc("docker", "Docker", "development", "2496ED", "https://hub.docker.com", "registry", "DK")
svc("aws", "AWS", "development", "FF9900", "https://console.aws.amazon.com", "aws", "AWS")
svc("azure", "Azure", "development", "0078D4", "https://portal.azure.com", "azure", "AZ")
svc("gcp", "Google Cloud", "development", "4285F4", "https://console.cloud.google.com", "gcp", "GC")
svc("firebase", "Firebase", "development", "FFCA28", "https://console.firebase.google.com", "firebase", "FB")
svc("supabase", "Supabase", "development", "3ECF8E", "https://supabase.com", "supabase", "SB")
svc("mongodb", "MongoDB", "development", "47A248", "https://cloud.mongodb.com", "document_db", "MD")
svc("postgresql", "PostgreSQL", "development", "4169E1", "https://www.postgresql.org", "sql_db", "PG")
svc("mssql", "SQL Server", "development", "CC2927", "https://www.microsoft.com/sql-server", "sql_db", "SQ")
svc("heroku", "Heroku", "development", "430098", "https://dashboard.heroku.com", "api_platform", "H")
svc("vercel", "Vercel", "development", "000000", "https://vercel.com", "deploy", "V")
svc("netlify", "Netlify", "development", "00C7B7", "https://app.netlify.com", "deploy", "NL")
svc("digitalocean", "DigitalOcean", "development", "0080FF", "https://cloud.digitalocean.com", "deploy", "DO")
svc("jetbrains", "JetBrains", "development", "000000", "https://account.jetbrains.com", "ide", "JB")
svc("openai", "OpenAI", "development", "412991", "https://platform.openai.com", "api_platform", "AI")
svc("anthropic", "Anthropic", "development", "D97757", "https://console.anthropic.com", "api_platform", "AN")
svc("wordpress", "WordPress", "development", "21759B", "https://wordpress.com", "site", "WP")
# network (domains, DNS, hosting)
svc("cloudflare", "Cloudflare", "network", "F38020", "https://dash.cloudflare.com", "dns", "CF")
svc("godaddy", "GoDaddy", "network", "1BDBDB", "https://www.godaddy.com", "domains", "GD")
svc("namecheap", "Namecheap", "network", "DE3723", "https://www.namecheap.com", "domains", "NC")
# gaming
svc("steam", "Steam", "gaming", "171A21", "https://store.steampowered.com", "game", "ST")
svc("epicgames", "Epic Games", "gaming", "313131", "https://store.epicgames.com", "console_game", "EG")
svc("playstation", "PlayStation", "gaming", "003791", "https://www.playstation.com", "console_game", "PS")
svc("xbox", "Xbox", "gaming", "107C10", "https://www.xbox.com", "console_game", "XB")
svc("nintendo", "Nintendo", "gaming", "E60012", "https://accounts.nintendo.com", "family_game", "N")
svc("battledotnet", "Battle.net", "gaming", "148EFF", "https://battle.net", "console_game", "BN")
svc("ea", "EA", "gaming", "FF4747", "https://www.ea.com", "console_game", "EA")
svc("ubisoft", "Ubisoft", "gaming", "000000", "https://www.ubisoft.com", "console_game", "U")
svc("riotgames", "Riot Games", "gaming", "D32936", "https://www.riotgames.com", "game", "RG")
svc("roblox", "Roblox", "gaming", "000000", "https://www.roblox.com", "family_game", "RB")
svc("rockstargames", "Rockstar Games", "gaming", "FCAF17", "https://www.rockstargames.com", "console_game", "R")
svc("gogdotcom", "GOG.com", "gaming", "86328A", "https://www.gog.com", "console_game", "GOG")
svc("twitch", "Twitch", "gaming", "9146FF", "https://www.twitch.tv", "social", "TW")
# entertainment
svc("netflix", "Netflix", "entertainment", "E50914", "https://www.netflix.com", "stream", "N")
svc("hulu", "Hulu", "entertainment", "1CE783", "https://www.hulu.com", "stream", "H")
svc("hbomax", "HBO Max", "entertainment", "002BE7", "https://www.max.com", "stream", "HM")
svc("primevideo", "Prime Video", "entertainment", "1F2E3E", "https://www.primevideo.com", "stream", "PV")
svc("paramountplus", "Paramount+", "entertainment", "0064FF", "https://www.paramountplus.com", "stream", "P+")
svc("crunchyroll", "Crunchyroll", "entertainment", "F47521", "https://www.crunchyroll.com", "stream", "CR")
svc("disneyplus", "Disney+", "entertainment", "113CCF", "https://www.disneyplus.com", "stream", "D+", png=True)
svc("spotify", "Spotify", "entertainment", "1DB954", "https://www.spotify.com", "music", "SP")
svc("applemusic", "Apple Music", "entertainment", "FA243C", "https://music.apple.com", "apple", "AM")
svc("soundcloud", "SoundCloud", "entertainment", "FF5500", "https://soundcloud.com", "music", "SC")
# travel
svc("airbnb", "Airbnb", "travel", "FF5A5F", "https://www.airbnb.com", "travel", "A")
svc("booking", "Booking.com", "travel", "003580", "https://www.booking.com", "travel", "B")
svc("expedia", "Expedia", "travel", "FFC72C", "https://www.expedia.com", "travel", "EX")
svc("tripadvisor", "Tripadvisor", "travel", "34E0A1", "https://www.tripadvisor.com", "travel", "TA")
svc("hilton", "Hilton", "travel", "104C97", "https://www.hilton.com", "loyalty", "HI")
svc("marriott", "Marriott", "travel", "A4243B", "https://www.marriott.com", "loyalty", "MB")
svc("uber", "Uber", "travel", "000000", "https://www.uber.com", "ride", "U")
svc("lyft", "Lyft", "travel", "FF00BF", "https://www.lyft.com", "ride", "L")
svc("agoda", "Agoda", "travel", "5392F9", "https://www.agoda.com", "travel", "AG", png=True)
svc("kayak", "KAYAK", "travel", "FF690F", "https://www.kayak.com", "travel", "K", png=True)
svc("skyscanner", "Skyscanner", "travel", "0770E3", "https://www.skyscanner.net", "travel", "SK", png=True)
# education
svc("coursera", "Coursera", "education", "0056D2", "https://www.coursera.org", "learn", "C")
svc("duolingo", "Duolingo", "education", "58CC02", "https://www.duolingo.com", "learn", "DL")
svc("khanacademy", "Khan Academy", "education", "14BF96", "https://www.khanacademy.org", "learn", "KA")
svc("udemy", "Udemy", "education", "A435F0", "https://www.udemy.com", "learn", "U")
# other
svc("wikipedia", "Wikipedia", "other", "000000", "https://www.wikipedia.org", "wiki", "W")

CATEGORIES = [
    ("social", "Icons.people"), ("ecommerce", "Icons.shopping_cart"), ("finance", "Icons.account_balance"),
    ("productivity", "Icons.work"), ("development", "Icons.code"), ("gaming", "Icons.sports_esports"),
    ("entertainment", "Icons.movie"), ("travel", "Icons.flight"), ("education", "Icons.school"),
    ("network", "Icons.wifi"), ("other", "Icons.folder"),
]

# ---- the stroke alphabet: polylines on a 4 x 6 grid, y down -------------------------------------

O_SHAPE = [(1, 0), (3, 0), (4, 1), (4, 5), (3, 6), (1, 6), (0, 5), (0, 1), (1, 0)]
P_SHAPE = [(0, 6), (0, 0), (3, 0), (4, 1), (4, 2), (3, 3), (0, 3)]
GLYPHS = {
    "A": [[(0, 6), (2, 0), (4, 6)], [(0.7, 4), (3.3, 4)]],
    "B": [[(0, 0), (0, 6), (3, 6), (4, 5), (4, 4), (3, 3), (0, 3)], [(0, 0), (3, 0), (4, 1), (4, 2), (3, 3)]],
    "C": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5)]],
    "D": [[(0, 0), (0, 6), (2.5, 6), (4, 4.5), (4, 1.5), (2.5, 0), (0, 0)]],
    "E": [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]],
    "F": [[(4, 0), (0, 0), (0, 6)], [(0, 3), (3, 3)]],
    "G": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 5), (1, 6), (3, 6), (4, 5), (4, 3.5), (2.2, 3.5)]],
    "H": [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    "I": [[(1, 0), (3, 0)], [(2, 0), (2, 6)], [(1, 6), (3, 6)]],
    "J": [[(4, 0), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "K": [[(0, 0), (0, 6)], [(4, 0), (0, 3.6)], [(1.4, 2.5), (4, 6)]],
    "L": [[(0, 0), (0, 6), (4, 6)]],
    "M": [[(0, 6), (0, 0), (2, 3.2), (4, 0), (4, 6)]],
    "N": [[(0, 6), (0, 0), (4, 6), (4, 0)]],
    "O": [O_SHAPE],
    "P": [P_SHAPE],
    "Q": [O_SHAPE, [(2.6, 4.4), (4.2, 6.2)]],
    "R": [P_SHAPE, [(2, 3), (4, 6)]],
    "S": [[(4, 1), (3, 0), (1, 0), (0, 1), (0, 2), (1, 3), (3, 3), (4, 4), (4, 5), (3, 6), (1, 6), (0, 5)]],
    "T": [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
    "U": [[(0, 0), (0, 5), (1, 6), (3, 6), (4, 5), (4, 0)]],
    "V": [[(0, 0), (2, 6), (4, 0)]],
    "W": [[(0, 0), (1, 6), (2, 2.4), (3, 6), (4, 0)]],
    "X": [[(0, 0), (4, 6)], [(4, 0), (0, 6)]],
    "Y": [[(0, 0), (2, 3), (4, 0)], [(2, 3), (2, 6)]],
    "Z": [[(0, 0), (4, 0), (0, 6), (4, 6)]],
    "+": [[(2, 1.2), (2, 4.8)], [(0.2, 3), (3.8, 3)]],
}

VIEW = 48.0

def layout(mark):
    """The strokes of a monogram placed in the 48 x 48 view, and the stroke width."""
    n = len(mark)
    gap = 1.6
    width = 4 * n + gap * (n - 1)
    scale = min(26.0 / width, 24.0 / 6)
    stroke = 4.2 if n == 1 else (3.6 if n == 2 else 3.0)
    x0 = (VIEW - width * scale) / 2
    y0 = (VIEW - 6 * scale) / 2
    lines = []
    for i, ch in enumerate(mark):
        ox = x0 + i * (4 + gap) * scale
        for line in GLYPHS[ch]:
            lines.append([(ox + x * scale, y0 + y * scale) for x, y in line])
    return lines, stroke

def style_of(stem):
    """A small decoration chosen by the name, so that marks of the same letters still differ."""
    return sum(ord(c) for c in stem) % 4  # 0 plain, 1 ring, 2 rounded frame, 3 bar below

def fmt(v):
    return ("%.2f" % v).rstrip("0").rstrip(".")

def svg_for(entry):
    lines, stroke = layout(entry["mark"])
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48" width="48" height="48">',
             '<g fill="none" stroke="#000" stroke-linecap="round" stroke-linejoin="round" stroke-width="%s">' % fmt(stroke)]
    for line in lines:
        d = "M" + " L".join("%s %s" % (fmt(x), fmt(y)) for x, y in line)
        parts.append('<path d="%s"/>' % d)
    parts.append("</g>")
    style = style_of(entry["stem"])
    if style == 1:
        parts.append('<circle cx="24" cy="24" r="22" fill="none" stroke="#000" stroke-width="2.4"/>')
    elif style == 2:
        parts.append('<rect x="2" y="2" width="44" height="44" rx="11" fill="none" stroke="#000" stroke-width="2.4"/>')
    elif style == 3:
        parts.append('<rect x="14" y="42" width="20" height="3.2" rx="1.6" fill="#000"/>')
    parts.append("</svg>")
    return "\n".join(parts) + "\n"

# ---- PNG marks: a disc in the service colour with white strokes, drawn here --------------------

def seg_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    qx, qy = ax + t * dx, ay + t * dy
    return math.hypot(px - qx, py - qy)

def png_for(entry, size=128):
    lines, stroke = layout(entry["mark"])
    k = size / VIEW
    segments = [(a[0] * k, a[1] * k, b[0] * k, b[1] * k) for line in lines for a, b in zip(line, line[1:])]
    half = stroke * k / 2
    r, g, b = (int(entry["color"][i:i + 2], 16) for i in (0, 2, 4))
    # White letters on a very light disc would vanish: such discs take dark letters.
    light = (0.299 * r + 0.587 * g + 0.114 * b) > 186
    fr, fg, fb = (30, 30, 30) if light else (255, 255, 255)
    centre, radius = size / 2, size / 2 - 0.5
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            disc = max(0.0, min(1.0, radius - math.hypot(px - centre, py - centre) + 0.5))
            if disc == 0:
                row += b"\0\0\0\0"
                continue
            d = min(seg_distance(px, py, *s) for s in segments)
            ink = max(0.0, min(1.0, half - d + 0.5))
            row += bytes((round(r + (fr - r) * ink), round(g + (fg - g) * ink), round(b + (fb - b) * ink),
                          round(255 * disc)))
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) +
            chunk(b"IEND", b""))

# ---- output -------------------------------------------------------------------------------------

def known_field_keys():
    with open(os.path.join(ROOT, "app", "l10n", "messages", "en.json"), encoding="utf-8") as fh:
        return {k for k in json.load(fh) if k.startswith("field_")}

def main():
    keys = known_field_keys()
    stems = [e["stem"] for e in S]
    if len(set(stems)) != len(stems):
        sys.exit("duplicate logo name")
    templates = []
    for e in S:
        fields = FIELDS[e["fields"]]
        for field in fields:
            if field["labelKey"] not in keys:
                sys.exit("unknown label key %s in %s" % (field["labelKey"], e["stem"]))
        for ch in e["mark"]:
            if ch not in GLYPHS:
                sys.exit("no glyph for %r in %s" % (ch, e["stem"]))
        templates.append({
            "id": e["stem"], "categoryId": e["category"], "name": e["name"],
            "icon": e["stem"] + (".png" if e["png"] else ".svg"), "color": "#" + e["color"],
            "urls": [e["url"]], "fields": fields,
        })
    catalogue = {
        "templates": templates,
        "categories": [{"id": cid, "nameKey": "category_" + cid, "icon": icon} for cid, icon in CATEGORIES],
    }
    with open(os.path.join(ROOT, "assets", "data", "default_templates.json"), "w", encoding="utf-8") as fh:
        json.dump(catalogue, fh, ensure_ascii=False, indent=2)
        fh.write("\n")

    folder = os.path.join(ROOT, "assets", "logos")
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    for e in S:
        if e["png"]:
            with open(os.path.join(folder, e["stem"] + ".png"), "wb") as fh:
                fh.write(png_for(e))
        else:
            with open(os.path.join(folder, e["stem"] + ".svg"), "w", encoding="utf-8") as fh:
                fh.write(svg_for(e))
    # The catalogue and its logos are compiled into the application under ":/assets/".
    with open(os.path.join(ROOT, "assets", "templates.qrc"), "w", encoding="utf-8") as fh:
        fh.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n  <qresource prefix="/assets">\n')
        fh.write("    <file>data/default_templates.json</file>\n")
        for e in S:
            fh.write("    <file>logos/%s%s</file>\n" % (e["stem"], ".png" if e["png"] else ".svg"))
        fh.write("  </qresource>\n</RCC>\n")
    print("%d templates, %d SVG, %d PNG" % (len(S), sum(not e["png"] for e in S), sum(e["png"] for e in S)))

if __name__ == "__main__":
    main()
